// RemoteDB: database requests to the host server. The names go straight into the request record and
// stay there between requests; each field's index, operator and data are staged in the properties and
// put into a key or new field by SetData, whose data the request library keeps by id.
#include "remote/RemoteCommon.h"

namespace {

using namespace remote;

// Each staged value has a *Set flag, so its getter answers False until it is set; an unset value
// stays 0, and SetData copies it into the record as 0 all the same.
struct DbState {
    bool keyFieldNumSet = false, newFieldNumSet = false, indexSet = false, operatorSet = false, dataSet = false;
    bool resultSet = false, resultFieldNumSet = false;
    int keyFieldNum = 0;
    int newFieldNum = 0;
    int index = 0;
    int op = 0;
    std::string data;
    uint32_t result = 0;
    int resultFieldNum = 0;
    Options options;
    char error[kErrorNameBuffer] = {};
};

DbState gDb;

struct RequestName {
    const char* text;
    int code;
};
// "select2" and "selectintofile" send the same request; Exec scans the whole table for an exact
// match.
constexpr RequestName kRequests[] = {
    {"select", HC_REQ_SELECT},         {"count", HC_REQ_COUNT},
    {"select2", HC_REQ_SELECT_INTO_FILE}, {"selectintofile", HC_REQ_SELECT_INTO_FILE},
    {"update", HC_REQ_UPDATE},         {"insert", HC_REQ_INSERT},
    {"delete", HC_REQ_DELETE},         {"init", HC_REQ_INIT},
    {"fin", HC_REQ_FIN},               {"fetch forward", HC_REQ_FETCH_FORWARD},
    {"fetch backward", HC_REQ_FETCH_BACKWARD},
};

// Clears the state, both records and every id from HC_ID_SQL through the third database option, so
// the library keeps no data from earlier use; it runs at start and on Initialize.
void ResetDb() {
    gDb = DbState{};
    gReqDB2 = {};
    gResDB2 = {};
    for (int id = HC_ID_SQL; id <= HC_ID_DB_OPTION + 3; ++id)
        hcSetVariableData2(id, nullptr, 0);
}

// ---- properties ----

int GetName(MemberCall& call) {
    // Index 0 is databaseName, any other index tableName; at most 128 bytes are read, so an
    // unterminated field still stops.
    char* field = call.Index() == 0 ? gReqDB2.databaseName : gReqDB2.tableName;
    std::string text(FieldText(field, 128));
    if (text.empty()) return 0;
    return ValueSetString(call.Result(), text.c_str());
}

int SetName(MemberCall& call) {
    char* field = call.Index() == 0 ? gReqDB2.databaseName : gReqDB2.tableName;
    if (!ValueTruthy(call.Assigned())) {
        std::memset(field, 0, 128);
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // Too long a name is cut to 126 characters, not refused (htFileName is refused instead);
    // PutField's result is not checked.
    PutField(field, 128, text->substr(0, std::min<size_t>(text->size(), 126)), 126);
    return 0;
}

// keyFieldNum (2), newFieldNum (3), index (6), operator (7): numbers within their ranges.
struct NumberProperty {
    // One getter and setter serve four properties: the member index picks the entry, and the
    // member pointers reach its value and flag in gDb.
    int index;
    int most;
    int DbState::*value;
    bool DbState::*set;
};
constexpr NumberProperty kNumbers[] = {
    {2, HC_FIELDS, &DbState::keyFieldNum, &DbState::keyFieldNumSet},
    {3, HC_FIELDS, &DbState::newFieldNum, &DbState::newFieldNumSet},
    {6, 65535, &DbState::index, &DbState::indexSet},
    {7, 255, &DbState::op, &DbState::operatorSet},
};
// An index not in the table falls back to the keyFieldNum entry; only members 2, 3, 6 and 7 are
// bound to these handlers.
const NumberProperty& NumberOf(int member) {
    for (const NumberProperty& n : kNumbers)
        if (n.index == member) return n;
    return kNumbers[0];
}

int GetNumber(MemberCall& call) {
    const NumberProperty& p = NumberOf(call.Index());
    if (!(gDb.*p.set)) return 0;
    return ValueSetInt(call.Result(), gDb.*p.value);
}

// False clears the value and its flag; otherwise the range is 0..most, so operator 256 or index -1
// fails with -1.
int SetNumber(MemberCall& call) {
    const NumberProperty& p = NumberOf(call.Index());
    if (!ValueTruthy(call.Assigned())) {
        gDb.*p.set = false;
        gDb.*p.value = 0;
        return 0;
    }
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (*n < 0 || *n > p.most) return call.Fail(-1);
    gDb.*p.value = *n;
    gDb.*p.set = true;
    return 0;
}

int GetResultFieldNum(MemberCall& call) {
    if (!gDb.resultFieldNumSet) return 0;
    return ValueSetInt(call.Result(), gDb.resultFieldNum);
}

int GetHtFileName(MemberCall& call) {
    std::string text(FieldText(gReqDB2.htFileName, sizeof gReqDB2.htFileName));
    if (text.empty()) return 0;
    return ValueSetString(call.Result(), text.c_str());
}

int SetHtFileName(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        std::memset(gReqDB2.htFileName, 0, sizeof gReqDB2.htFileName);
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // Unlike the names, more than 35 characters is refused with -1, not cut.
    if (!PutField(gReqDB2.htFileName, sizeof gReqDB2.htFileName, *text, 35)) return call.Fail(-1);
    return 0;
}

int GetDataProperty(MemberCall& call) {
    if (!gDb.dataSet) return 0;
    // Passed with its length, so NUL bytes in the data survive.
    return ValueSetStringN(call.Result(), gDb.data.data(), static_cast<int16_t>(gDb.data.size()));
}

int SetDataProperty(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gDb.data.clear();
        gDb.dataSet = false;
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    if (text->size() > HC_DATA_MAX) return call.Fail(-1);
    // Staged only; SetData registers it with the library.
    gDb.data = std::string(*text);
    gDb.dataSet = true;
    return 0;
}

int GetResult(MemberCall& call) {
    if (!gDb.resultSet) return 0;
    // Above INT32_MAX the result becomes a double, so 3000000000 does not turn negative.
    return SetResultValue(call.Result(), gDb.result);
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gDb.error);
}

// ---- methods ----

int Initialize(MemberCall&) {
    ResetDb();
    return 0;
}

// The field descriptor of kind "keydata" or "newdata", k 1..36; null for another kind.
HcField* RequestField(std::string_view kind, int k) {
    if (kind == "keydata") return &gReqDB2.keyFields[k - 1];
    if (kind == "newdata") return &gReqDB2.newFields[k - 1];
    return nullptr;
}

int SetData(MemberCall& call) {
    auto kind = call.Text(0);
    if (!kind) return kind.Failure();
    auto k = call.Int(1);
    if (!k) return k.Failure();
    if (*k < 1 || *k > HC_FIELDS) return call.Fail(-1);
    HcField* field = RequestField(*kind, *k);
    if (!field) return call.Fail(-1);
    bool key = *kind == "keydata";
    // The record's field count comes from the staged property at this moment, and Exec copies it
    // again before sending.
    if (key) gReqDB2.keyFieldNum = static_cast<uint8_t>(gDb.keyFieldNum);
    else gReqDB2.newFieldNum = static_cast<uint8_t>(gDb.newFieldNum);
    field->index = static_cast<uint16_t>(gDb.index);
    field->op = static_cast<uint8_t>(gDb.op);
    // "newdata" 3 is kept under HC_ID_NEW + 3; with no staged data the id is cleared, not left as
    // it was.
    int id = (key ? HC_ID_KEY : HC_ID_NEW) + *k;
    if (gDb.dataSet) hcSetVariableData2(id, gDb.data.data(), static_cast<int>(gDb.data.size()));
    else hcSetVariableData2(id, nullptr, 0);
    ValueSetTrue(call.Result());
    return 0;
}

// Marks index, operator and data as set, so their properties then read back what the field holds;
// the data comes through the field's handle, limited to what the library holds.
void LoadField(const HcField& field) {
    gDb.index = field.index;
    gDb.op = field.op;
    gDb.data = HandleBytes(field.data, field.length);
    gDb.indexSet = gDb.operatorSet = gDb.dataSet = true;
}

int GetData(MemberCall& call) {
    auto kind = call.Text(0);
    if (!kind) return kind.Failure();
    auto k = call.Int(1);
    if (!k) return k.Failure();
    if (*k < 1 || *k > HC_FIELDS) return call.Fail(-1);
    // "result" also takes the response's field count, so resultFieldNum reads back even before a
    // request finished here.
    if (*kind == "result") {
        gDb.resultFieldNum = gResDB2.resultFieldNum;
        gDb.resultFieldNumSet = true;
        LoadField(gResDB2.resultFields[*k - 1]);
    } else if (HcField* field = RequestField(*kind, *k)) {
        LoadField(*field);
    } else {
        return call.Fail(-1);
    }
    ValueSetTrue(call.Result());
    return 0;
}

// Every request's result: `error` named after the library's code; a failure answers False and leaves
// `result` as it was.
int Finish(MemberCall& call, int code, const char* function) {
    // The error is named before the check, so a failure still updates it; BeforeRequest already
    // cleared resultFieldNum, so after a failure it reads False while result keeps its earlier
    // value.
    FormatErrorName(code, gDb.error, kHostRequestCategory);
    if (code < 0) return call.Note(code, function);
    // Only the options' empty flags are taken here; GetOption reads their bytes later through the
    // handles in gResDB2.
    TakeResponseOptions(gDb.options, gResDB2.options);
    gDb.resultFieldNum = gResDB2.resultFieldNum;
    gDb.resultFieldNumSet = true;
    gDb.result = gResDB2.result;
    gDb.resultSet = true;
    ValueSetTrue(call.Result());
    return 0;
}

// Clearing the response record keeps options and results of the previous response out of this one.
void BeforeRequest() {
    gResDB2 = {};
    gDb.resultFieldNumSet = false;
    gDb.resultFieldNum = 0;
}

// 0 stands for no matching name, which fails with -1 before anything is sent.
int Exec(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    int code = 0;
    for (const RequestName& r : kRequests)
        if (*text == r.text) code = r.code;
    if (code == 0) return call.Fail(-1);
    gReqDB2.keyFieldNum = static_cast<uint8_t>(gDb.keyFieldNum);
    gReqDB2.newFieldNum = static_cast<uint8_t>(gDb.newFieldNum);
    BeforeRequest();
    return Finish(call, hcSendRequest2(code), "hcSendRequest2");
}

int ExecSQL(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // SQL carries no key or new fields, so both counts go out as 0 whatever the properties hold.
    gReqDB2.keyFieldNum = 0;
    gReqDB2.newFieldNum = 0;
    BeforeRequest();
    // A failed registration goes through Finish, so error names it and the request is not sent.
    if (int code = hcSetVariableData2(HC_ID_SQL, text->data(), static_cast<int>(text->size())); code < 0)
        return Finish(call, code, "hcSetVariableData2");
    return Finish(call, hcSendRequest2(HC_REQ_SQL), "hcSendRequest2");
}

int SetOptionMethod(MemberCall& call) {
    // The database object registers the option at once under HC_ID_DB_OPTION + k.
    return SetOption(call, gDb.options, HC_ID_DB_OPTION, true);
}

int GetOptionMethod(MemberCall& call) {
    // Response options are read from the current response record, which BeforeRequest empties at
    // each request.
    return GetOption(call, gDb.options, gResDB2.options);
}

int Retry(MemberCall& call) {
    // Resends through the library and reads its response as any request does.
    return Finish(call, hcRetransmit(), "hcRetransmit");
}

constexpr Member kRemoteDbProperties[] = {
    Property(0, "databaseName", GetName, SetName)
        .Doc("text or False", "The host database (at most 126 characters; False clears it)."),
    Property(1, "tableName", GetName, SetName)
        .Doc("text or False", "The table of the host database (at most 126 characters; False clears it)."),
    Property(2, "keyFieldNum", GetNumber, SetNumber).Doc("0 to 36", "How many key fields the request carries."),
    Property(3, "newFieldNum", GetNumber, SetNumber).Doc("0 to 36", "How many new fields the request carries."),
    ReadOnlyProperty(4, "resultFieldNum", GetResultFieldNum)
        .Doc("number", "How many result fields the last response holds."),
    Property(5, "htFileName", GetHtFileName, SetHtFileName)
        .Doc("text or False", "The host file of \"selectintofile\" (at most 35 characters)."),
    Property(6, "index", GetNumber, SetNumber).Doc("0 to 65535", "The field index SetData puts into a field."),
    Property(7, "operator", GetNumber, SetNumber).Doc("0 to 255", "The comparison SetData puts into a key field."),
    Property(8, "data", GetDataProperty, SetDataProperty)
        .Doc("bytes or False", "The field data SetData puts into a field (at most 8192 bytes)."),
    ReadOnlyProperty(9, "result", GetResult).Doc("number", "The result value of the last response."),
    ReadOnlyProperty(10, "error", GetError).Doc("text", "The name of the last request result (empty: none)."),
};
constexpr Member kRemoteDbMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Clears the object, both records and its data."),
    Method(1, "SetData", 2, SetData)
        .Doc("\"keydata\" or \"newdata\", field 1 to 36", "True",
             "Puts index, operator and data into the key or new field."),
    Method(2, "GetData", 2, GetData)
        .Doc("kind, field 1 to 36", "True",
             "Loads index, operator and data from a request field (kind \"keydata\" or \"newdata\") or a "
             "result field (\"result\")."),
    Method(3, "Exec", 1, Exec)
        .Doc("request", "True or False",
             "Sends \"select\", \"count\", \"select2\", \"selectintofile\", \"update\", \"insert\", \"delete\", "
             "\"init\", \"fin\", \"fetch forward\" or \"fetch backward\"; error says why it failed."),
    Method(4, "SetOption", 2, SetOptionMethod)
        .Doc("data or False, option 1 to 3", "True", "Sets (False: empties) a request option."),
    Method(5, "GetOption", 2, GetOptionMethod)
        .Doc("\"request\" or \"response\", option 1 to 3", "bytes or False", "An option's bytes; False when empty."),
    Method(6, "ExecSQL", 1, ExecSQL)
        .Doc("SQL text", "True or False", "Sends SQL text; the host answers it only when it allows SQL."),
    Method(7, "Retry", 0, Retry)
        .Doc("", "True or False", "Sends the last request again; a host that applied it answers without "
                                  "applying it twice."),
};

} // namespace

// ResetDb also runs at start, so every run begins with empty records and no registered data.
extern const ClassBinding kRemoteDBClass =
    BindClass(ClassOf::RemoteDB, kRemoteDbProperties, kRemoteDbMethods, {.lifecycle = {.start = ResetDb}});
