// Update records read strictly from JSON, the request objects built from
// them, the count rule and the profile's target part.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workspace/edit_commands.h"
#include "workspace/edit_commands_records.h"

using namespace tarvik;
using nlohmann::json;

namespace {

// One decoding case: the record kind, the JSON text of one record, and either the request object
// it must yield or a leading "!" followed by the exact refusal text.
struct RecordCase {
    const char* kind;   // "table", "figure", "form"
    const char* input;  // JSON text of one record
    // Expected requests are written with their keys in alphabetical order, because a default
    // nlohmann::json object stores its keys in a sorted map and dump() writes them in that order.
    const char* expect; // request object as compact JSON, or "!" + refusal text
};

// Builds one comparable string from either outcome: the compact dump of the request on success, or
// "!" plus the reader's error. Any kind other than "table" or "figure" is decoded as a form field.
std::string decode(const std::string& kind, const json& v) {
    if (kind == "table") {
        auto r = read_table_cell_update(v);
        return r ? table_cell_update_params(*r).dump() : "!" + r.error();
    }
    if (kind == "figure") {
        auto r = read_figure_update(v);
        return r ? figure_update_params(*r).dump() : "!" + r.error();
    }
    auto r = read_form_field_update(v);
    return r ? form_field_update_params(*r).dump() : "!" + r.error();
}

// The cases pin down the decoding rules. Keys that are not listed are ignored. A null span is
// treated as absent. Spans must fit in i32, and a float is refused even when it is whole (2e0). A
// table array takes 3 to 5 elements and a form array takes 3 to 6.
TEST(UpdateRecords, DecodingTable) {
    // Within a kind, an array record maps its elements by position onto the same fields an object
    // would name. For example, ["s1","TH","Row",null,0] gives cellId s1, tag TH, scope Row, no
    // rowSpan and colSpan 0.
    const RecordCase cases[] = {
        // Table cells: spans only when given; keys sorted in the request.
        {"table", R"({"cellId":"s12","tag":"TH","scope":"Column","rowSpan":2,"colSpan":3})",
         R"({"cellId":"s12","colSpan":3,"rowSpan":2,"scope":"Column","tag":"TH"})"},
        {"table", R"({"cellId":"s1","tag":"TD","scope":"","rowSpan":null})",
         R"({"cellId":"s1","scope":"","tag":"TD"})"},
        {"table", R"({"cellId":"s1","tag":"TD","scope":"","extra":[1,2]})",
         R"({"cellId":"s1","scope":"","tag":"TD"})"},
        {"table", R"(["s1","TH","Row"])", R"({"cellId":"s1","scope":"Row","tag":"TH"})"},
        {"table", R"(["s1","TH","Row",null,0])", R"({"cellId":"s1","colSpan":0,"scope":"Row","tag":"TH"})"},
        {"table", R"({"cellId":"s1","tag":"TD","scope":"","rowSpan":-5})",
         R"({"cellId":"s1","rowSpan":-5,"scope":"","tag":"TD"})"},
        {"table", R"({"cellId":"s1","tag":"TD","scope":"","rowSpan":2147483648})",
         "!invalid value: integer `2147483648`, expected i32"},
        {"table", R"({"cellId":"s1","tag":"TD","scope":"","colSpan":1.5})",
         "!invalid type: floating point `1.5`, expected i32"},
        {"table", R"({"cellId":"s1","tag":"TD","scope":"","colSpan":2e0})",
         "!invalid type: floating point `2.0`, expected i32"},
        {"table", R"({"cellId":"s1","tag":"TD"})", "!missing field `scope`"},
        {"table", R"({"cellId":null,"tag":"TD","scope":""})", "!invalid type: null, expected a string"},
        {"table", R"(["s1","TH"])", "!invalid length 2, expected struct TableCellUpdateInput with 5 elements"},
        {"table", R"(["s1","TH","Row",1,1,1])", "!invalid length 6, expected fewer elements in array"},
        {"table", R"("s1")", "!invalid type: string \"s1\", expected struct TableCellUpdateInput"},
        // Figures: every field required.
        {"figure", R"({"figureId":"s7","altText":" A chart ","markAsArtifact":false})",
         R"({"altText":" A chart ","figureId":"s7","markAsArtifact":false})"},
        {"figure", R"(["s7","",true])", R"({"altText":"","figureId":"s7","markAsArtifact":true})"},
        {"figure", R"({"figureId":"s7","altText":"x"})", "!missing field `markAsArtifact`"},
        {"figure", R"(["s7","x"])", "!invalid length 2, expected struct FigureUpdateInput with 3 elements"},
        {"figure", R"({"figureId":"s7","altText":"x","markAsArtifact":1})",
         "!invalid type: integer `1`, expected a boolean"},
        {"figure", R"(42)", "!invalid type: integer `42`, expected struct FigureUpdateInput"},
        // Form fields: ensureFormTag true when absent, null refused; tooltip
        // and updateTooltip only when given.
        {"form", R"({"fieldId":"fld4","page":1,"annotIndex":0})",
         R"({"annotIndex":0,"ensureFormTag":true,"fieldId":"fld4","page":1})"},
        {"form", R"({"fieldId":"fld4","page":2,"annotIndex":3,"tooltip":null,"updateTooltip":null,"ensureFormTag":false})",
         R"({"annotIndex":3,"ensureFormTag":false,"fieldId":"fld4","page":2})"},
        {"form", R"({"fieldId":"f","page":1,"annotIndex":0,"tooltip":"","updateTooltip":true})",
         R"({"annotIndex":0,"ensureFormTag":true,"fieldId":"f","page":1,"tooltip":"","updateTooltip":true})"},
        {"form", R"({"fieldId":"f","page":1,"annotIndex":0,"tooltip":"Name"})",
         R"({"annotIndex":0,"ensureFormTag":true,"fieldId":"f","page":1,"tooltip":"Name"})"},
        {"form", R"(["f",1,0])", R"({"annotIndex":0,"ensureFormTag":true,"fieldId":"f","page":1})"},
        {"form", R"(["f",1,0,"t",false,false])",
         R"({"annotIndex":0,"ensureFormTag":false,"fieldId":"f","page":1,"tooltip":"t","updateTooltip":false})"},
        {"form", R"({"fieldId":"f","page":1,"annotIndex":0,"ensureFormTag":null})",
         "!invalid type: null, expected a boolean"},
        {"form", R"(["f",1,0,null,null,null])", "!invalid type: null, expected a boolean"},
        {"form", R"({"fieldId":"f","page":1.5,"annotIndex":0})", "!invalid type: floating point `1.5`, expected u64"},
        {"form", R"({"fieldId":"f","page":-1,"annotIndex":0})", "!invalid value: integer `-1`, expected u64"},
        {"form", R"({"fieldId":"f","page":"1","annotIndex":0})", "!invalid type: string \"1\", expected u64"},
        {"form", R"(["f",1])", "!invalid length 2, expected struct FormFieldUpdateInput with 6 elements"},
        {"form", R"(["f",1,0,"t",true,true,7])", "!invalid length 7, expected fewer elements in array"},
        {"form", R"(true)", "!invalid type: boolean `true`, expected struct FormFieldUpdateInput"},
        // A type error is reported before a missing field.
        {"form", R"({"fieldId":5})", "!invalid type: integer `5`, expected a string"},
    };
    // Every input is valid JSON, so json::parse never throws here. A failing case prints its kind
    // and input, so the failing row can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.kind, json::parse(c.input)), c.expect) << c.kind << " " << c.input;
    }
}

// A count is read only when the key holds a non-negative integer, up to the full u64 range.
// Negative numbers, floats (even 3.0), strings, booleans, null, a missing key or a non-object
// value all read as 0.
TEST(UpdateRecords, CountRule) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {R"({"n":4})", 4},
        {R"({"n":0})", 0},
        {R"({"n":18446744073709551615})", 18446744073709551615ull},
        {R"({"n":-1})", 0},
        {R"({"n":2.5})", 0},
        {R"({"n":3.0})", 0},
        {R"({"n":1e0})", 0},
        {R"({"n":"3"})", 0},
        {R"({"n":true})", 0},
        {R"({"n":null})", 0},
        {R"({"m":4})", 0},
        {R"([4])", 0},
        {R"(null)", 0},
        {R"(12)", 0},
    };
    // json::parse stores a non-negative literal such as 4 as unsigned and -1 as signed. The
    // in-memory int64 case after this loop therefore checks that a signed but non-negative value
    // still counts.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_count(json::parse(text), "n"), expected) << text;
    }
    // A count built in memory as a signed integer is read too.
    EXPECT_EQ(read_count(json{{"n", std::int64_t{7}}}, "n"), 7u);
}

// The part is "2" whenever the profile contains "ua2" in any letter case, even inside other text
// such as x-ua2-y. Every other profile, including an empty one or "ua 2" with a space, gets "1".
TEST(UpdateRecords, TargetPartFromTheProfile) {
    const std::pair<const char*, const char*> cases[] = {
        {"ua1", "1"}, {"ua2", "2"}, {"UA2", "2"}, {"Ua2", "2"}, {"x-ua2-y", "2"},
        {"wcag22", "1"}, {"", "1"}, {"ua 2", "1"},
    };
    // The profile is streamed on failure so that a failing row shows which profile it was.
    for (const auto& [flavour, part] : cases) EXPECT_EQ(target_part_for(flavour), part) << flavour;
}

}  // namespace
