// Text the commands build from their tables of formats: lists as a
// sentence gives them, help paragraphs filled to the terminal's width, and
// the extension a file name asks for.
#ifndef CLI_TEXT_H
#define CLI_TEXT_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// "a, b or c": `last` between the last two, `separator` between the others.
[[nodiscard]] std::string listOf(std::span<const std::string_view> items,
                                 std::string_view last = " or ",
                                 std::string_view separator = ", ");

// The field of each row, listed so.
template <typename Rows, typename Field>
[[nodiscard]] std::string fieldList(const Rows& rows, Field field,
                                    std::string_view last = " or ",
                                    std::string_view separator = ", ")
{
    std::vector<std::string_view> items;
    for (const auto& row : rows) {
        items.push_back(row.*field);
    }
    return listOf(items, last, separator);
}

// Every extension of every row, in order.
template <typename Rows> [[nodiscard]] std::vector<std::string_view> extensionsOf(const Rows& rows)
{
    std::vector<std::string_view> extensions;
    for (const auto& row : rows) {
        extensions.insert(extensions.end(), row.extensions.begin(), row.extensions.end());
    }
    return extensions;
}

// The rows' names with their notes, "PNG (a note), PBM, PGM or PPM (another)
// or JPEG": rows in a run that share a note are listed together, the note
// once after them.
template <typename Rows> [[nodiscard]] std::string notedListOf(const Rows& rows)
{
    using Row = typename Rows::value_type;
    const std::span<const Row> all(rows);
    std::vector<std::string> groups;
    for (std::size_t first = 0; first < all.size();) {
        std::size_t end = first + 1;
        while (end < all.size() && !all[first].note.empty() && all[end].note == all[first].note) {
            ++end;
        }
        groups.push_back(fieldList(all.subspan(first, end - first), &Row::name));
        if (!all[first].note.empty()) {
            groups.back() += " (" + std::string(all[first].note) + ")";
        }
        first = end;
    }
    return listOf(std::vector<std::string_view>(groups.begin(), groups.end()));
}

// `text` filled into lines of at most 76 columns and ended with a newline:
// the first line goes on from column `column` of a line begun before it,
// the others are indented by `indent` spaces.
[[nodiscard]] std::string filled(std::string_view text, std::size_t column, std::size_t indent);

// The extension of the file name `path` in lower case, with its dot (".tif"),
// empty for none.
[[nodiscard]] std::string extensionOf(const std::string& path);

// A JSON string: UTF-8 kept, controls and quotes escaped, a byte that is not
// UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string jsonString(std::string_view text);

} // namespace cli

#endif // CLI_TEXT_H
