// The widget records themselves, for the widget classes' own units (the public face of the table is
// ui/WidgetTable.h).
#pragma once
#include "ui/WidgetTable.h"

#include <cstddef>

#pragma pack(push, 1)
struct WidgetRecord {
    char name[kWidgetNameMax]; // NUL-terminated
    int16_t scanMode;          // enableBCR, 1 unless set
    int16_t reserved;
    int16_t handle; // 0: the record is free
    int16_t kind;
    int16_t firstChild; // record indexes, -1 none
    int16_t nextSibling;
    int16_t prevSibling;
    int16_t padding;
    // The handlers of onScanComplete ... onSelectChange in property order, by the event table's slot;
    // the last one is never set.
    Value handlers[kWidgetHandlers + 1];
    int32_t nextInBucket; // the next record of the same name bucket, -1 none
};
#pragma pack(pop)
static_assert(sizeof(WidgetRecord) == 432, "a widget record is 432 bytes");
static_assert(offsetof(WidgetRecord, handle) == 260);
static_assert(offsetof(WidgetRecord, handlers) == 272);
static_assert(offsetof(WidgetRecord, nextInBucket) == 428);

int WidgetNameBucket(std::string_view name);
WidgetRecord* WidgetRecordAt(int record); // null out of range
int FindWidgetRecord(std::string_view name); // a script widget's record by name; -1 none
int FreeWidgetRecord();                      // the first free of 0 to 1023; -1 none
// Fills a free record with a new widget, links it as the parent's first child and indexes its name
// (shorter than kWidgetNameMax).
void FillWidgetRecord(int record, int handle, int kind, int parentRecord, std::string_view name);
// Unlinks a record and deletes its children (and, with the flag, its following siblings), each
// removed from the index and cleared, its handlers released.
void DeleteWidgetRecords(int record, bool withSiblings);
// A new module's heap: the handler values of the old one are forgotten.
void DropWidgetHandlers();
