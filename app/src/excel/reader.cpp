#include "app/src/excel/reader.h"

#include "app/src/excel/escape.h"
#include "app/src/excel/xml.h"
#include "app/src/messages/excel.h"

#include <array>
#include <charconv>
#include <cmath>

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

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

class RelationshipsRead final : public XmlHandler {
public:
    std::vector<Relationship> list;
    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        if (local_name(name) == "Relationship") {
            list.push_back({std::string(attributes.find("Id").value_or("")),
                            std::string(attributes.find("Type").value_or("")),
                            std::string(attributes.find("Target").value_or(""))});
        }
        return std::nullopt;
    }
};

std::optional<std::vector<Relationship>> relationships(const Package& package, std::string_view part) {
    const Part* rels = package.find(rels_of(part));
    if (rels == nullptr) {
        return std::nullopt;
    }
    RelationshipsRead read;
    if (!parse_xml(bytes_of(*rels), read)) {
        return std::nullopt;
    }
    return read.list;
}

class WorkbookRead final : public XmlHandler {
public:
    std::vector<std::pair<std::string, std::string>> sheets; // name, relationship id
    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        if (local_name(name) != "sheet") {
            return std::nullopt;
        }
        std::string id;
        // The relationship id's prefix is whatever the workbook bound the namespace to.
        attributes.each([&](std::string_view attribute, std::string_view value) {
            if (attribute.ends_with(":id")) {
                id = value;
            }
        });
        sheets.emplace_back(std::string(attributes.find("name").value_or("")), std::move(id));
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
    std::vector<SecureString> strings;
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
            strings.push_back(runs_.take());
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

class SheetRead final : public XmlHandler {
public:
    SheetRead(const std::vector<SecureString>& shared, Sheet& sheet) : shared_(shared), sheet_(sheet) {}

    std::optional<std::string_view> start(std::string_view name, const Attributes& attributes) override {
        const auto local = local_name(name);
        if (local == "sheetData") {
            in_data_ = true;
        } else if (!in_data_) {
            return std::nullopt;
        } else if (local == "row") {
            if (const auto r = attributes.find("r")) {
                std::uint32_t row = 0;
                std::string_view digits = r->starts_with('+') ? r->substr(1) : *r;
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
    std::optional<std::string_view> finish_cell() {
        if (!has_value_) {
            return std::nullopt;
        }
        Cell cell;
        if (type_ == "s") {
            std::size_t index = 0;
            const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
            if (error != std::errc() || end != value_.data() + value_.size() || index >= shared_.size()) {
                return kUnreadable;
            }
            cell.text = shared_[index];
        } else if (type_ == "inlineStr") {
            cell.text = runs_.take();
        } else if (type_ == "str") {
            cell.text = unescape_text(value_);
        } else if (type_ == "b") {
            if (value_ != "0" && value_ != "1") {
                return kUnreadable;
            }
            cell.kind = CellKind::Boolean;
            cell.text = value_ == "1" ? "true" : "false";
        } else if (type_ == "e") {
            cell.kind = CellKind::Error;
            cell.text = value_;
        } else if (type_ == "d") {
            cell.kind = CellKind::Date;
            cell.text = value_;
        } else if (type_ == "n") {
            double number = 0;
            const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), number);
            if (error != std::errc() || end != value_.data() + value_.size() || !std::isfinite(number)) {
                return kUnreadable;
            }
            cell.kind = CellKind::Number;
            cell.text = number_text(number);
        } else {
            return kUnreadable;
        }
        if (row_ < 1 || row_ > kMaxRows || column_ < 1 || column_ > kMaxColumns + 1) {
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

    const std::vector<SecureString>& shared_;
    Sheet& sheet_;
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
    std::array<char, 400> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

Result<Workbook> open_workbook(const Package& package) {
    const auto root = relationships(package, "");
    if (!root) {
        return fail(messages::kNotOpened);
    }
    std::string workbook_part;
    for (const auto& relationship : *root) {
        if (relationship.type.ends_with("/officeDocument")) {
            workbook_part = resolve("", relationship.target);
            break;
        }
    }
    const Part* part = package.find(workbook_part);
    const auto links = relationships(package, workbook_part);
    if (part == nullptr || !links) {
        return fail(messages::kNotOpened);
    }
    WorkbookRead read;
    if (!parse_xml(bytes_of(*part), read)) {
        return fail(messages::kNotOpened);
    }
    Workbook workbook;
    const std::string folder = folder_of(workbook_part);
    for (const auto& relationship : *links) {
        if (relationship.type.ends_with("/sharedStrings")) {
            workbook.shared_strings = resolve(folder, relationship.target);
        }
    }
    for (auto& [name, id] : read.sheets) {
        std::string target;
        for (const auto& relationship : *links) {
            if (relationship.id == id) {
                target = resolve(folder, relationship.target);
            }
        }
        workbook.sheets.push_back({std::move(name), std::move(target)});
    }
    return workbook;
}

Result<Sheet> read_sheet(const Package& package, const Workbook& workbook, const SheetEntry& entry) {
    const Part* part = package.find(entry.part);
    if (part == nullptr || !part->worksheet) {
        return fail(messages::kSheetNotRead);
    }
    SharedStringsRead shared;
    if (!workbook.shared_strings.empty()) {
        const Part* strings = package.find(workbook.shared_strings);
        if (strings == nullptr || !parse_xml(bytes_of(*strings), shared)) {
            return fail(messages::kSheetNotRead);
        }
    }
    Sheet sheet;
    SheetRead read(shared.strings, sheet);
    if (!parse_xml(bytes_of(*part), read)) {
        return fail(messages::kSheetNotRead);
    }
    return sheet;
}

} // namespace vesmar_app::excel
