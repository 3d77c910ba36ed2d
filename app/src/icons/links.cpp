#include "app/src/icons/links.h"

#include "app/src/icons/hosts.h"

#include <algorithm>
#include <re2/re2.h>
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vesmar_app::service_icons {
namespace {

constexpr std::uint32_t kMaxSize = 1024;
constexpr std::uint32_t kAppleTouchBonus = 10'000;

// RE2 takes a bounded repetition of at most 1,000, so the longer bounds are written as runs of shorter
// ones with the same total: {0,2048} as {0,1000}{0,1000}{0,48}, {0,1024} as {0,1000}{0,24}.
constexpr std::string_view kTagPattern = R"re((?is)<link\b[^>]{0,1000}[^>]{0,1000}[^>]{0,48}>)re";
constexpr std::string_view kAttributePattern =
    R"re((?i)\b(rel|href|sizes)\s*=\s*(?:"([^"]{0,1000}[^"]{0,24})"|'([^']{0,1000}[^']{0,24})'|([^\s"'=<>`]{1,1000}[^\s"'=<>`]{0,24})))re";

RE2::Options pattern_options() {
    RE2::Options options;
    options.set_log_errors(false);
    // The bounded repetitions make programs of some tens of thousands of instructions.
    options.set_max_mem(64 << 20);
    return options;
}

// Each pattern is compiled once and never changed afterwards, so the icon workers share it.
const RE2& tag_pattern() {
    static const RE2 compiled(kTagPattern, pattern_options());
    return compiled;
}
const RE2& attribute_pattern() {
    static const RE2 compiled(kAttributePattern, pattern_options());
    return compiled;
}

// Every invalid sequence replaced by U+FFFD, so that the patterns count characters as a browser would.
std::string decoded_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = bytes.data();
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text split at Unicode white space.
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t token_start = -1;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (space && token_start >= 0) {
            out.push_back(text.substr(static_cast<std::size_t>(token_start),
                                      static_cast<std::size_t>(start - token_start)));
            token_start = -1;
        } else if (!space && token_start < 0) {
            token_start = start;
        }
    }
    if (token_start >= 0) {
        out.push_back(text.substr(static_cast<std::size_t>(token_start)));
    }
    return out;
}

std::uint32_t declared_size(std::string_view sizes) {
    std::uint32_t best = 0;
    for (auto token : tokens(sizes)) {
        auto number = token.substr(0, token.find('x'));
        if (number.starts_with('+')) {
            number.remove_prefix(1);
        }
        if (number.empty() ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::uint32_t value = 0;
        for (char c : number) {
            value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), kMaxSize + 1);
        }
        if (value <= kMaxSize) {
            best = std::max(best, value);
        }
    }
    return best;
}

std::string replace_amp(std::string_view href) {
    std::string out;
    for (std::size_t i = 0; i < href.size();) {
        if (href.substr(i, 5) == "&amp;") {
            out += '&';
            i += 5;
        } else {
            out += href[i++];
        }
    }
    return out;
}

struct Candidate {
    std::uint32_t score;
    WebUrl url;
    std::string href;
};

// One link tag: its three attributes, then the URL it points to, if it is an icon link at all.
void examine(std::string_view tag, const WebUrl& page_url, std::vector<Candidate>& candidates) {
    std::string rel;
    std::string href;
    std::string sizes;
    re2::StringPiece rest(tag.data(), tag.size());
    re2::StringPiece name;
    re2::StringPiece values[3];
    while (RE2::FindAndConsume(&rest, attribute_pattern(), &name, &values[0], &values[1], &values[2])) {
        const auto* value =
            std::find_if(std::begin(values), std::end(values),
                         [](const re2::StringPiece& piece) { return piece.data() != nullptr; });
        const std::string text =
            value == std::end(values) ? std::string() : std::string(value->data(), value->size());
        std::string key(name.data(), name.size());
        std::transform(key.begin(), key.end(), key.begin(), lower);
        if (key == "rel") {
            rel = text;
        } else if (key == "href") {
            href = text;
        } else {
            sizes = text;
        }
    }
    std::transform(rel.begin(), rel.end(), rel.begin(), lower);
    const auto kinds = tokens(rel);
    const bool icon = std::any_of(kinds.begin(), kinds.end(), [](std::string_view kind) {
        return kind == "icon" || kind == "apple-touch-icon" || kind == "apple-touch-icon-precomposed";
    });
    if (!icon) {
        return;
    }
    auto url = parse_url(replace_amp(href), &page_url);
    if (!url) {
        return;
    }
    auto checked = checked_url(std::move(*url));
    if (!checked) {
        return;
    }
    std::string text = checked->href();
    if (std::any_of(candidates.begin(), candidates.end(),
                    [&](const Candidate& c) { return c.href == text; })) {
        return;
    }
    const std::uint32_t score =
        declared_size(sizes) + (rel.find("apple-touch") != std::string::npos ? kAppleTouchBonus : 0);
    candidates.push_back({score, std::move(*checked), std::move(text)});
}

} // namespace

std::vector<WebUrl> icon_links(std::span<const std::uint8_t> page, const WebUrl& page_url) {
    const std::string text = decoded_utf8(page);
    const RE2& tag = tag_pattern();
    std::vector<Candidate> candidates;
    std::size_t examined = 0;
    // Every match begins with "<link" and ends at the first ">" after it, so each place where "<link"
    // stands is a possible start whose end is already known: the pattern is run, anchored there, only
    // when the characters up to that ">" are within its bound. A start that cannot match costs no more
    // than a look at a count, so a page of unclosed tags costs time in proportion to its length.
    std::vector<std::uint32_t> characters_before(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xc0U) == 0x80U;
        characters_before[i + 1] = characters_before[i] + (continuation ? 0U : 1U);
    }
    constexpr std::uint32_t kTagBound = 2048;
    std::size_t at = 0;
    std::size_t close = 0; // the first ">" at or after the current start
    while (examined < kMaxLinkTags) {
        std::size_t start = std::string::npos;
        for (std::size_t i = at; i + 5 <= text.size(); ++i) {
            if (text[i] == '<' && lower(text[i + 1]) == 'l' && lower(text[i + 2]) == 'i' &&
                lower(text[i + 3]) == 'n' && lower(text[i + 4]) == 'k') {
                start = i;
                break;
            }
        }
        if (start == std::string::npos) {
            break;
        }
        if (close != std::string::npos && close < start + 5) {
            close = text.find('>', start + 5);
        }
        if (close == std::string::npos) {
            break; // no tag can close any more
        }
        re2::StringPiece match;
        if (characters_before[close] - characters_before[start + 5] > kTagBound ||
            !tag.Match(text, start, close + 1, RE2::ANCHOR_BOTH, &match, 1)) {
            at = start + 1;
            continue;
        }
        ++examined;
        examine(std::string_view(match.data(), match.size()), page_url, candidates);
        at = close + 1;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<WebUrl> best;
    for (std::size_t i = 0; i < candidates.size() && i < kMaxLinkCandidates; ++i) {
        best.push_back(std::move(candidates[i].url));
    }
    return best;
}

} // namespace vesmar_app::service_icons
