#include "app/src/excel/reader.h"

#include "app/src/excel/escape.h"
#include "app/src/excel/xml.h"
#include "app/src/messages/excel.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace vesmar_app::excel {
namespace {

using vesmar_core::fail;
using vesmar_core::Result;
using vesmar_core::SecureString;

std::span<const std::uint8_t> bytes_of(const Part& part) {
    return {reinterpret_cast<const std::uint8_t*>(part.content.data()), part.content.size()};
}

// A relationship target resolved against the folder of the part that names it; "/" starts at the root.
std::string resolve(std::string_view folder, std::string_view target) {
    std::string path =
        target.starts_with('/') ? std::string(target.substr(1)) : std::string(folder) + std::string(target);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string joined;
    for (const auto& segment : segments) {
        joined += joined.empty() ? "" : "/";
        joined += segment;
    }
    return joined;
}

std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string rels_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(base) + ".rels";
}

// One relationship looked for among a part's relationships: by the end of its type ("/worksheet"), or
// by its id when no type is given.
struct Lookup {
    static Lookup by_type(std::string_view type, bool first) { return {type, {}, first, {}}; }
    static Lookup by_id(std::string_view id) { return {{}, id, false, {}}; }

    std::string_view type;
    std::string_view id;
    bool first; // the first that matches, else the last
    std::optional<std::string> target;
};

class RelationshipsRead final : public XmlHandler {
public:
    explicit RelationshipsRead(std::span<Lookup> lookups) : lookups_(lookups) {}
    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        if (local_name(name) != "Relationship") {
            return std::nullopt;
        }
        const std::string type = attributes.find("Type").value_or("");
        const std::string id = attributes.find("Id").value_or("");
        for (auto& lookup : lookups_) {
            const bool match = lookup.type.empty() ? id == lookup.id : type.ends_with(lookup.type);
            if (match && !(lookup.first && lookup.target)) {
                lookup.target = attributes.find("Target").value_or("");
            }
        }
        return std::nullopt;
    }

private:
    std::span<Lookup> lookups_;
};

// Fills in the lookups from the relationships of `part`; false when it has none or they do not read.
bool look_up(const Package& package, std::string_view part, std::span<Lookup> lookups) {
    const Part* rels = package.find(rels_of(part));
    if (rels == nullptr) {
        return false;
    }
    RelationshipsRead read(lookups);
    return parse_xml(bytes_of(*rels), read, XmlMode::Read).has_value();
}

// The sheet list of the workbook part, kept to what the import reads of it.
class WorkbookRead final : public XmlHandler {
public:
    struct Entry {
        std::string name;
        std::string id; // the relationship id
    };
    std::size_t count = 0;
    std::optional<Entry> first;
    std::optional<Entry> items; // the first named exactly "Items"

    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        if (local_name(name) != "sheet") {
            return std::nullopt;
        }
        ++count;
        Entry entry{attributes.find("name").value_or(""), {}};
        // The relationship id's prefix is whatever the workbook bound the namespace to.
        attributes.each([&](std::string_view attribute, std::string_view value) {
            if (attribute.ends_with(":id")) {
                entry.id = value;
            }
        });
        if (!items && entry.name == "Items") {
            items = entry;
        }
        if (!first) {
            first = std::move(entry);
        }
        return std::nullopt;
    }
};

// The text of string items: every <t> outside phonetic runs, each run's escapes decoded.
class TextRuns {
public:
    void start(std::string_view local) {
        if (local == "rPh") {
            ++phonetic_;
        } else if (local == "t" && phonetic_ == 0) {
            in_text_ = true;
            run_.clear();
        }
    }
    void end(std::string_view local) {
        if (local == "rPh" && phonetic_ > 0) {
            --phonetic_;
        } else if (local == "t" && in_text_) {
            in_text_ = false;
            text_ += unescape_text(run_);
            vesmar_core::wipe(run_.data(), run_.size());
            run_.clear();
        }
    }
    void text(std::string_view data) {
        if (in_text_) {
            run_ += data;
        }
    }
    SecureString take() { return std::move(text_); }
    void reset() { text_.clear(); }

private:
    int phonetic_ = 0;
    bool in_text_ = false;
    SecureString run_;
    SecureString text_;
};

class SharedStringsRead final : public XmlHandler {
public:
    SharedStrings strings;
    std::optional<std::string_view> start(std::string_view name, const Attributes&) override {
        const auto local = local_name(name);
        if (local == "si") {
            runs_.reset();
        }
        runs_.start(local);
        return std::nullopt;
    }
    std::optional<std::string_view> end(std::string_view name) override {
        const auto local = local_name(name);
        runs_.end(local);
        if (local == "si") {
            strings.add(runs_.take());
        }
        return std::nullopt;
    }
    std::optional<std::string_view> text(std::string_view data) override {
        runs_.text(data);
        return std::nullopt;
    }

private:
    TextRuns runs_;
};

// Any failure while reading a sheet; the reader's caller gives it the sheet's message.
constexpr std::string_view kUnreadable = "unreadable";

// The white space XML may leave around a value.
std::string_view without_space(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

// The largest double in the fifteen significant digits a spreadsheet program shows, rounded up. A
// writer's own form of the largest double lies between the two and past what a double holds (openpyxl
// writes 1.797693134862316e+308, rounded in its sixteenth digit): a number up to this bound reads as the
// largest double.
constexpr long double kLargestShown = 1.79769313486232e308L;

// The number a number cell's value writes (a decimal or exponent form of XML Schema's double, with the
// white space XML may leave around it), or nothing when it names no finite number a spreadsheet holds.
// A number too small for a double reads as the nearest one, as any spreadsheet program rounds it.
std::optional<double> number_value(std::string_view text) {
    text = without_space(text);
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const char* const last = text.data() + text.size();
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), last, number);
    if (end != last) {
        return std::nullopt;
    }
    if (error == std::errc()) {
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    long double wide = 0;
    if (error != std::errc::result_out_of_range ||
        std::from_chars(text.data(), last, wide).ec != std::errc() || !(std::fabs(wide) <= kLargestShown)) {
        return std::nullopt;
    }
    constexpr double kLargest = std::numeric_limits<double>::max();
    if (std::fabs(wide) > kLargest) {
        return std::signbit(wide) ? -kLargest : kLargest;
    }
    return static_cast<double>(wide);
}

class SheetRead final : public XmlHandler {
public:
    explicit SheetRead(Sheet& sheet) : sheet_(sheet) {}

    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        const auto local = local_name(name);
        if (local == "sheetData") {
            in_data_ = true;
        } else if (!in_data_) {
            return std::nullopt;
        } else if (local == "row") {
            if (const auto r = attributes.find("r")) {
                std::uint32_t row = 0;
                std::string_view digits = *r;
                if (digits.starts_with('+')) {
                    digits.remove_prefix(1);
                }
                if (std::from_chars(digits.data(), digits.data() + digits.size(), row).ec != std::errc()) {
                    return kUnreadable;
                }
                row_ = row;
            } else {
                ++row_;
            }
            column_ = 0;
        } else if (local == "c") {
            if (const auto r = attributes.find("r")) {
                const auto ref = cell_ref(*r);
                if (!ref) {
                    return kUnreadable;
                }
                row_ = ref->row;
                column_ = ref->column;
            } else {
                ++column_;
            }
            type_ = std::string(attributes.find("t").value_or("n"));
            in_cell_ = true;
            has_value_ = false;
            value_.clear();
            runs_.reset();
        } else if (in_cell_ && local == "v") {
            in_value_ = true;
            has_value_ = true;
        } else if (in_cell_ && local == "is") {
            in_inline_ = true;
            has_value_ = true;
        }
        if (in_inline_) {
            runs_.start(local);
        }
        return std::nullopt;
    }

    std::optional<std::string_view> end(std::string_view name) override {
        const auto local = local_name(name);
        if (in_inline_) {
            runs_.end(local);
        }
        if (local == "sheetData") {
            in_data_ = false;
        } else if (local == "v") {
            in_value_ = false;
        } else if (local == "is") {
            in_inline_ = false;
        } else if (local == "c" && in_cell_) {
            in_cell_ = false;
            return finish_cell();
        }
        return std::nullopt;
    }

    std::optional<std::string_view> text(std::string_view data) override {
        if (in_value_) {
            value_ += data;
        } else if (in_inline_) {
            runs_.text(data);
        }
        return std::nullopt;
    }

private:
    // A value no spreadsheet program would read as the cell's type says: the import refuses the cell's
    // row as it refuses an error value, rather than the whole sheet without a row to look at.
    void unreadable(Cell& cell) const {
        cell.kind = CellKind::Error;
        cell.own = value_;
    }

    std::optional<std::string_view> finish_cell() {
        if (!has_value_) {
            return std::nullopt;
        }
        Cell cell;
        if (type_ == "s") {
            std::size_t index = 0;
            const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
            if (error != std::errc() || end != value_.data() + value_.size() ||
                index >= sheet_.strings.size()) {
                return kUnreadable;
            }
            cell.shared = static_cast<std::uint32_t>(index);
        } else if (type_ == "inlineStr") {
            cell.own = runs_.take();
        } else if (type_ == "str") {
            cell.own = unescape_text(value_);
        } else if (type_ == "b") {
            const std::string_view mark = without_space(value_);
            if (mark == "0" || mark == "1") {
                cell.kind = CellKind::Boolean;
                cell.own = mark == "1" ? "true" : "false";
            } else {
                unreadable(cell);
            }
        } else if (type_ == "e") {
            cell.kind = CellKind::Error;
            cell.own = value_;
        } else if (type_ == "d") {
            cell.kind = CellKind::Date;
            cell.own = value_;
        } else if (type_ == "n") {
            if (const auto number = number_value(value_)) {
                cell.kind = CellKind::Number;
                cell.own = number_text(*number);
            } else {
                unreadable(cell);
            }
        } else {
            return kUnreadable;
        }
        // Rows and cells without a reference count on from the one before, and may so pass the sheet's
        // bounds; the import refuses such a range with its own message.
        if (row_ < 1 || column_ < 1) {
            return kUnreadable;
        }
        text_bytes_ += sheet_.text(cell).size();
        if (text_bytes_ > kMaxSheetText) {
            return kUnreadable;
        }
        if (sheet_.cells.empty()) {
            sheet_.first_row = sheet_.last_row = row_;
            sheet_.first_column = sheet_.last_column = column_;
        }
        sheet_.first_row = std::min(sheet_.first_row, row_);
        sheet_.last_row = std::max(sheet_.last_row, row_);
        sheet_.first_column = std::min(sheet_.first_column, column_);
        sheet_.last_column = std::max(sheet_.last_column, column_);
        sheet_.cells[{row_, column_}] = std::move(cell);
        return std::nullopt;
    }

    Sheet& sheet_;
    std::uint64_t text_bytes_ = 0; // of every cell read so far, as the import will see it
    bool in_data_ = false;
    bool in_cell_ = false;
    bool in_value_ = false;
    bool in_inline_ = false;
    bool has_value_ = false;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    std::string type_;
    SecureString value_;
    TextRuns runs_;
};

} // namespace

std::string number_text(double value) {
    if (value == 0) {
        return "0";
    }
    // The fewest digits that read back as the value come as d.ddde±x; they are then written out in full.
    std::array<char, 32> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (error != std::errc()) {
        return {};
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string out;
    if (text.starts_with('-')) {
        out += '-';
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string_view exponent_text = text.substr(e + 1);
    if (exponent_text.starts_with('+')) {
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // The value is 0.digits times ten to the power `point`: that many digits stand before the point.
    const long point = exponent + 1L;
    const auto count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

void SharedStrings::add(std::string_view text) {
    pool_ += text;
    ends_.push_back(static_cast<std::uint32_t>(pool_.size()));
}

std::string_view SharedStrings::at(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(pool_).substr(begin, ends_[index] - begin);
}

Result<Workbook> open_workbook(const Package& package) {
    Lookup document = Lookup::by_type("/officeDocument", true);
    if (!look_up(package, "", std::span(&document, 1)) || !document.target) {
        return fail(messages::kNotOpened);
    }
    const std::string workbook_part = resolve("", *document.target);
    const Part* part = package.find(workbook_part);
    WorkbookRead read;
    if (part == nullptr || !parse_xml(bytes_of(*part), read, XmlMode::Read)) {
        return fail(messages::kNotOpened);
    }
    Workbook workbook;
    workbook.sheet_count = read.count;
    const auto& chosen = read.items ? read.items : read.first;
    std::array<Lookup, 2> links{Lookup::by_type("/sharedStrings", false),
                                Lookup::by_id(chosen ? std::string_view(chosen->id) : std::string_view())};
    if (!look_up(package, workbook_part, links)) {
        return fail(messages::kNotOpened);
    }
    const std::string folder = folder_of(workbook_part);
    if (links[0].target) {
        workbook.shared_strings = resolve(folder, *links[0].target);
    }
    if (chosen) {
        workbook.chosen = {chosen->name, links[1].target ? resolve(folder, *links[1].target) : std::string()};
    }
    return workbook;
}

Result<Sheet> read_sheet(const Package& package, const Workbook& workbook, const SheetEntry& entry) {
    const Part* part = package.find(entry.part);
    if (part == nullptr || !part->worksheet) {
        return fail(messages::kSheetNotRead);
    }
    Sheet sheet;
    if (!workbook.shared_strings.empty()) {
        const Part* strings = package.find(workbook.shared_strings);
        SharedStringsRead shared;
        if (strings == nullptr || !parse_xml(bytes_of(*strings), shared, XmlMode::Read)) {
            return fail(messages::kSheetNotRead);
        }
        sheet.strings = std::move(shared.strings);
    }
    SheetRead read(sheet);
    if (!parse_xml(bytes_of(*part), read, XmlMode::Read)) {
        return fail(messages::kSheetNotRead);
    }
    return sheet;
}

} // namespace vesmar_app::excel
