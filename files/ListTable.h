// The list table's store, for the host's lifecycle.
#pragma once

// Drops every list (their values lie in the runtime heap, which is about to be laid out again) and
// numbers the lists from 1 again.
void ReleaseListTable();
