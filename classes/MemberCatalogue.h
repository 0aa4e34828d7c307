// The member catalogue: the names and numbers of every class member, read from the class bindings of
// the terminal's class table, for the tools (assembler names, disassembler, argument counts). Entry k
// of the static classes is static class k, of the instance classes instance class k (vm/ClassList.h).
#pragma once
#include "vm/ClassBinding.h"

#include <string_view>

constexpr int kCatalogueStaticClasses = kStaticClassSlots;
constexpr int kCatalogueInstanceClasses = kInstanceClassSlots;

// The class of a static or instance class index; null when out of range.
const ClassBinding* CatalogueStaticClass(int classIndex);
const ClassBinding* CatalogueInstanceClass(int classIndex);
// A class by its script name among the static or the instance classes; -1 when none.
int CatalogueFindStatic(std::string_view name);
int CatalogueFindInstance(std::string_view name);
// Members of one class by name or by number; null when none.
const Member* CatalogueFindProperty(const ClassBinding& cls, std::string_view name);
const Member* CatalogueFindMethod(const ClassBinding& cls, std::string_view name);
const Member* CataloguePropertyAt(const ClassBinding& cls, int index);
const Member* CatalogueMethodAt(const ClassBinding& cls, int index);
