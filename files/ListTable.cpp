// ListTable: numbered lists of keyed items kept in memory, for look-up tables a script builds at run
// time. Each item holds a key, a value and a second integer value; an item made by AddList holds the
// id of another list as its value, marked as a child list by the byte after the value's type code, so
// deleting a list deletes the lists hanging below it.
//
// The items' keys and values are script values (texts in the runtime heap); the lists themselves live
// outside that heap. Everything is dropped when the heap is laid out again (every module start), and
// the ids start at 1 again there.
//
// Failures are quiet: a list that does not exist, a bad index or memory running short give False and
// raise nothing; only a failed argument conversion raises, with its own code.
#include "files/ListTable.h"

#include "vm/ClassBinding.h"
#include "vm/Interpreter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaxLists = 1024;
constexpr int kMaxItems = 1024;
constexpr int32_t kAllLists = -999; // DeleteList: every list; GetValue: the node counter
constexpr uint8_t kChildMarker = 'c';

struct Item {
    Value key{};
    Value value{};
    int32_t second = 0;
};

struct List {
    int32_t id = 0;
    std::vector<Item> items;
};

struct Store {
    std::vector<List> lists; // in creation order
    int32_t lastId = 0;
    int32_t nodes = 0; // lists and items allocated
};

Store gStore;

bool IsChild(const Item& item) {
    return item.value.pad[0] == kChildMarker;
}

List* FindList(int32_t id) {
    auto it = std::find_if(gStore.lists.begin(), gStore.lists.end(), [id](const List& l) { return l.id == id; });
    return it == gStore.lists.end() ? nullptr : &*it;
}

void ReleaseItem(Item& item) {
    ValueRelease(&item.key);
    ValueRelease(&item.value);
    --gStore.nodes;
}

// The items of a list, last to first, and below each child-list item the child list itself. `visited`
// holds the lists of this deletion: a reference back to one of them (lists that hold each other) is not
// followed again, so a cycle ends instead of looping.
void DeleteWithChildren(int32_t id, std::vector<int32_t>& visited) {
    List* list = FindList(id);
    if (!list) return;
    std::vector<Item> items = std::move(list->items);
    list->items.clear();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (IsChild(*it) && it->value.type == VT_NUMBER) {
            int32_t child = ValueRoundToInteger(ValueNumber(&it->value));
            bool seen = std::find(visited.begin(), visited.end(), child) != visited.end();
            if (!seen && static_cast<int>(visited.size()) < kMaxLists && FindList(child)) {
                visited.push_back(child);
                DeleteWithChildren(child, visited);
            }
        }
        ReleaseItem(*it);
    }
    // The recursion may have moved the lists around; find this one again to unlink it.
    auto self = std::find_if(gStore.lists.begin(), gStore.lists.end(), [id](const List& l) { return l.id == id; });
    if (self != gStore.lists.end()) {
        gStore.lists.erase(self);
        --gStore.nodes;
    }
}

void DeleteList(int32_t id) {
    std::vector<int32_t> visited{id};
    DeleteWithChildren(id, visited);
}

// "key" or "F": the key; "val" or "B": the value; "val2": the second value; any other text: the key.
int FieldOf(std::string_view text) {
    if (text == "val" || text == "B") return 1;
    if (text == "val2") return 2;
    return 0;
}

void SetBool(MemberCall& call, bool ok) {
    if (ok)
        ValueSetTrue(call.Result());
    else
        ValueSetFalse(call.Result());
}

bool SameValue(const Value* stored, const Value* wanted) {
    if (stored->type == VT_STRING && wanted->type == VT_STRING) {
        int result = 0;
        return ValueCompareText(stored, wanted, &result) == 0 && result == 0;
    }
    return ValueEquals(stored, wanted) == 0;
}

// The index of the first item whose field equals the value, or -1.
int IndexOf(const List& list, int field, const Value* wanted, int32_t wantedNumber) {
    for (size_t i = 0; i < list.items.size(); ++i) {
        const Item& item = list.items[i];
        bool same = field == 2   ? item.second == wantedNumber
                    : field == 1 ? SameValue(&item.value, wanted)
                                 : SameValue(&item.key, wanted);
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// An item holding copies of key and value; false when the heap or memory runs short.
bool AppendItem(List& list, const Value* key, const Value* value, bool child) {
    if (static_cast<int>(list.items.size()) >= kMaxItems) return false;
    Item item;
    if (ValueCopy(&item.key, key) != 0 || ValueCopy(&item.value, value) != 0) {
        ValueRelease(&item.key);
        ValueRelease(&item.value);
        return false;
    }
    if (child) item.value.pad[0] = kChildMarker;
    try {
        list.items.push_back(item);
    } catch (const std::bad_alloc&) {
        ValueRelease(&item.key);
        ValueRelease(&item.value);
        return false;
    }
    ++gStore.nodes;
    return true;
}

const Value kFalseValue{};

const Value* ArgOrFalse(const MemberCall& call, int i) {
    return call.Arg(i) ? call.Arg(i) : &kFalseValue;
}

int CreateList(MemberCall& call) {
    if (static_cast<int>(gStore.lists.size()) >= kMaxLists) return 0;
    try {
        gStore.lists.push_back(List{gStore.lastId + 1, {}});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ++gStore.nodes;
    return ValueSetInt(call.Result(), ++gStore.lastId);
}

int DeleteListMethod(MemberCall& call) {
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    if (*id == kAllLists) {
        while (!gStore.lists.empty())
            DeleteList(gStore.lists.back().id);
        SetBool(call, true);
        return 0;
    }
    if (!FindList(*id)) return 0;
    DeleteList(*id);
    SetBool(call, true);
    return 0;
}

int AddItem(MemberCall& call, bool child) {
    ArgReader args(call);
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    const Value* value = ArgOrFalse(call, 2);
    Value childId{};
    if (child) { // the child list's *id, stored as a number
        int32_t number = 0;
        if (int code = args.Int(2, &number); code != 0) return code;
        ValueSetInt(&childId, number);
        value = &childId;
    }
    List* list = FindList(*id);
    SetBool(call, list && AppendItem(*list, ArgOrFalse(call, 1), value, child));
    return 0;
}

int Add(MemberCall& call) {
    return AddItem(call, false);
}

int AddList(MemberCall& call) {
    return AddItem(call, true);
}

int Remove(MemberCall& call) {
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    auto index = call.TryInt(1);
    if (!index) return index.Failure();
    List* list = FindList(*id);
    if (!list) return 0;
    if (*index == -1) {
        for (Item& item : list->items)
            ReleaseItem(item);
        list->items.clear();
    } else if (*index >= 0 && *index < static_cast<int32_t>(list->items.size())) {
        ReleaseItem(list->items[static_cast<size_t>(*index)]);
        list->items.erase(list->items.begin() + *index);
    }
    SetBool(call, true);
    return 0;
}

int Count(MemberCall& call) {
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    List* list = FindList(*id);
    return ValueSetInt(call.Result(), list ? static_cast<int32_t>(list->items.size()) : 0);
}

// The item at a list's index; null when either does not exist.
Item* ItemAt(int32_t id, int32_t index) {
    List* list = FindList(id);
    if (!list || index < 0 || index >= static_cast<int32_t>(list->items.size())) return nullptr;
    return &list->items[static_cast<size_t>(index)];
}

int Set(MemberCall& call) {
    ArgReader args(call);
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    auto index = call.TryInt(1);
    if (!index) return index.Failure();
    auto field = call.TryText(2);
    if (!field) return field.Failure();
    int which = FieldOf(*field);
    int32_t number = 0;
    if (which == 2) {
        if (int code = args.Int(3, &number); code != 0) return code;
    }
    Item* item = ItemAt(*id, *index);
    if (!item) return 0;
    if (which == 2) {
        item->second = number;
    } else if (ValueCopy(which == 1 ? &item->value : &item->key, ArgOrFalse(call, 3)) != 0) {
        return 0;
    }
    SetBool(call, true);
    return 0;
}

int Get(MemberCall& call) {
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    auto index = call.TryInt(1);
    if (!index) return index.Failure();
    auto field = call.TryText(2);
    if (!field) return field.Failure();
    Item* item = ItemAt(*id, *index);
    if (!item) return 0;
    switch (FieldOf(*field)) {
    case 2: return ValueSetInt(call.Result(), item->second);
    case 1: return ValueCopy(call.Result(), &item->value);
    default: return ValueCopy(call.Result(), &item->key);
    }
}

int Find(MemberCall& call) {
    ArgReader args(call);
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    auto field = call.TryText(1);
    if (!field) return field.Failure();
    int which = FieldOf(*field);
    int32_t number = 0;
    if (which == 2) {
        if (int code = args.Int(2, &number); code != 0) return code;
    }
    List* list = FindList(*id);
    int index = list ? IndexOf(*list, which, ArgOrFalse(call, 2), number) : -1;
    if (index >= 0) ValueSetInt(call.Result(), index);
    return 0;
}

int SetValue(MemberCall& call) {
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    List* list = FindList(*id);
    int index = list ? IndexOf(*list, 0, ArgOrFalse(call, 1), 0) : -1;
    if (index < 0) return 0;
    if (ValueCopy(&list->items[static_cast<size_t>(index)].value, ArgOrFalse(call, 2)) != 0) return 0;
    SetBool(call, true);
    return 0;
}

int GetValue(MemberCall& call) {
    auto id = call.TryInt(0);
    if (!id) return id.Failure();
    if (*id == kAllLists) return ValueSetInt(call.Result(), gStore.nodes);
    List* list = FindList(*id);
    int index = list ? IndexOf(*list, 0, ArgOrFalse(call, 1), 0) : -1;
    if (index < 0) return 0;
    return ValueCopy(call.Result(), &list->items[static_cast<size_t>(index)].value);
}

// The function must take exactly one parameter; anything else answers 20 from the call itself.
int ExecMethod(MemberCall& call) {
    Value function = *ArgOrFalse(call, 0); // a function reference owns nothing in the heap
    return CallScriptFunction1(&function, call.Result(), ArgOrFalse(call, 1));
}

constexpr Member kListTableMethods[] = {
    Method(0, "CreateList", 0, CreateList)
        .Doc("", "the new list's id, or False", "Creates an empty list in memory (up to 1024 lists)."),
    Method(1, "DeleteList", 1, DeleteListMethod)
        .Doc("list", "True, or False when there is none",
             "Deletes the list, its items and every list its items hold; -999 deletes every list."),
    Method(2, "Add", 3, Add)
        .Doc("list, key, value", "True, or False when it failed",
             "Adds an item {key, value} at the end of the list."),
    Method(3, "AddList", 3, AddList)
        .Doc("list, key, child", "True, or False when it failed",
             "Adds an item whose value is another list; deleting the list deletes it too."),
    Method(4, "Remove", 2, Remove)
        .Doc("list, index", "True, or False when there is no such list",
             "Removes item index (from 0); -1 removes every item."),
    Method(5, "Count", 1, Count).Doc("list", "number", "How many items the list holds (0 for no list)."),
    Method(6, "Set", 4, Set)
        .Doc("list, index, field, value", "True, or False when it failed",
             "Replaces field 0 (the key) or 1 (the value) of item index; field 2 sets its number."),
    Method(7, "Get", 3, Get)
        .Doc("list, index, field", "the field's value, or False",
             "A copy of field 0 (key), 1 (value) or 2 (number) of item index."),
    Method(8, "Find", 3, Find)
        .Doc("list, field, value", "the index, or False", "The first item whose field equals the value."),
    Method(9, "SetValue", 3, SetValue)
        .Doc("list, key, value", "True, or False when none", "Replaces the value of the item with that key."),
    Method(10, "GetValue", 2, GetValue)
        .Doc("list, key", "the value, or False", "The value of the item with that key."),
    Method(11, "ExecMethod", 2, ExecMethod)
        .Doc("function, argument", "the function's result",
             "Calls a function value that takes one argument."),
};

} // namespace

// The heap the values lie in is about to be laid out again: the lists are dropped without releasing
// their values one by one, and a fresh run numbers its lists from 1.
void ReleaseListTable() {
    gStore.lists.clear();
    gStore.lists.shrink_to_fit();
    gStore.lastId = 0;
    gStore.nodes = 0;
}

extern const ClassBinding kListTableClass =
    BindClass(ClassOf::ListTable, {}, kListTableMethods,
              {.unlistedProperties = Unlisted::Accepted, .lifecycle = {.releaseHeapValues = ReleaseListTable}});
