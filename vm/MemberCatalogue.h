// The member catalogue: the names and numbers of every class member, as compiled programs number
// them. The runtime dispatches by number only; the catalogue lets the tools write and show names.
// Entry k is static class k (0 to 61), entry 62 the test class `tagtest` (instance index 0), entry
// 62 + i instance class i.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

struct CatalogueProperty {
    int32_t index;
    int32_t readOnly; // 1 = read-only
    const char* name;
};

struct CatalogueMethod {
    int16_t index;
    int16_t argCount;
    const char* name;
};

struct CatalogueEntry {
    const char* className;
    std::span<const CatalogueProperty> properties;
    std::span<const CatalogueMethod> methods;
};

constexpr int kCatalogueStaticClasses = 62;
constexpr int kCatalogueInstanceClasses = 17; // instance index 0 (tagtest) to 16
constexpr int kCatalogueEntries = kCatalogueStaticClasses + kCatalogueInstanceClasses;

extern const CatalogueEntry kMemberCatalogue[kCatalogueEntries];

// The entry of a static or instance class index; null when out of range.
const CatalogueEntry* CatalogueStaticClass(int classIndex);
const CatalogueEntry* CatalogueInstanceClass(int classIndex);
// A class by its script name among the static or the instance classes; -1 when none.
int CatalogueFindStatic(std::string_view name);
int CatalogueFindInstance(std::string_view name);
// Members of one entry by name or by number; null when none.
const CatalogueProperty* CatalogueFindProperty(const CatalogueEntry& entry, std::string_view name);
const CatalogueMethod* CatalogueFindMethod(const CatalogueEntry& entry, std::string_view name);
const CatalogueProperty* CataloguePropertyAt(const CatalogueEntry& entry, int index);
const CatalogueMethod* CatalogueMethodAt(const CatalogueEntry& entry, int index);
