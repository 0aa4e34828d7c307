// What the host wires to the widget classes: the event delivery's view of the records.
#pragma once
#include "vm/Value.h"

#include <string_view>

bool FindWidgetForEvent(int id, Value** handlers, const char** name, int* nameLength, int* type);
int WidgetIdByName(std::string_view name);
void AfterWidgetFocusIn(int id, int type);
