// The list table's store: released through the binding's lifecycle before the heap is laid out again.
#pragma once

// Drops every list (their values lie in the runtime heap, which is about to be laid out again) and
// numbers the lists from 1 again.
void ReleaseListTable();
