// Finding and scoring the icon links of a home page.
#include "app/src/icons/links.h"

#include <gtest/gtest.h>

namespace vesmar_app::service_icons {
namespace {

// Returns the links as text in the order icon_links() ranks them. The default page URL ends in a
// directory, so "b.png" becomes /home/b.png while "/a.png" goes to the root.
std::vector<std::string> links_of(const std::string& page,
                                  const std::string& page_url = "https://example.com/home/") {
    const auto base = parse_url(page_url);
    std::vector<std::string> out;
    for (const auto& url :
         icon_links({reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}, *base)) {
        out.push_back(url.href());
    }
    return out;
}

using Links = std::vector<std::string>;

TEST(IconLinks, CandidatesAreScoredAndCutToThree) {
    // Among sized links the largest counts: "16x16 32x32" loses to 48x48. A touch icon beats even
    // 512x512. With four links, sizes 10, 9 and 8 stay in that order and the one without a size is
    // dropped. A link without href resolves to the page itself.
    const std::vector<std::pair<std::string, Links>> cases = {
        {R"(<link rel="icon" href="/a.png" sizes="16x16 32x32"><link rel=icon href=b.png sizes=48x48>)",
         {"https://example.com/home/b.png", "https://example.com/a.png"}},
        {R"(<LINK REL="Shortcut Icon" HREF="/s.ico">)", {"https://example.com/s.ico"}},
        {R"(<link rel="mask-icon" href="/m.svg"><link rel="stylesheet" href="/c.css">)", {}},
        {R"(<link rel="icon" href="/i.png" sizes="512x512"><link rel="apple-touch-startup-image icon" href="/t.png">)",
         {"https://example.com/t.png", "https://example.com/i.png"}},
        {R"(<link rel="apple-touch-icon-precomposed" href="/p.png"><link rel="icon" href="/q.png" sizes="any">)",
         {"https://example.com/p.png", "https://example.com/q.png"}},
        {R"(<link rel=icon href=/1.png sizes=2048x2048><link rel=icon href=/2.png sizes=48X48><link rel=icon href=/3.png sizes=+64x64>)",
         {"https://example.com/3.png", "https://example.com/1.png", "https://example.com/2.png"}},
        {R"(<link rel=icon href=/1.png><link rel=icon href=/2.png sizes=8x8><link rel=icon href=/3.png sizes=9x9><link rel=icon href=/4.png sizes=10x10>)",
         {"https://example.com/4.png", "https://example.com/3.png", "https://example.com/2.png"}},
        // The first of two links to the same URL keeps its place and its own score.
        {R"(<link rel=icon href=/same.png sizes=16x16><link rel=icon href=/other.png sizes=32x32><link rel=apple-touch-icon href=/same.png>)",
         {"https://example.com/other.png", "https://example.com/same.png"}},
        {R"(<link rel="icon">)", {"https://example.com/home/"}},
        {R"(<link rel="icon" href="/i.png?a=1&amp;b=2">)", {"https://example.com/i.png?a=1&b=2"}},
        {R"(<link rel="icon" href="http://example.com/i.png"><link rel="icon" href="https://example.com:8443/j.png">)",
         {}},
        {R"(<link rel="icon" href="https://cdn.example.net/i.png">)", {"https://cdn.example.net/i.png"}},
        {R"(<linked rel="icon" href="/no.png"><link rel="icon" href="/yes.png">)",
         {"https://example.com/yes.png"}},
        {"<link rel=\"icon\"\nhref='/multi.png'\n>", {"https://example.com/multi.png"}},
        // A later attribute of the same name replaces the earlier one.
        {R"(<link rel="stylesheet" href="/a.png" rel="icon" href="/b.png">)", {"https://example.com/b.png"}},
    };
    // Comparing whole lists checks the order and the number of links as well as their URLs.
    for (const auto& [page, expected] : cases) {
        EXPECT_EQ(links_of(page), expected) << page;
    }
}

TEST(IconLinks, AnOverlongHrefIsNotMatched) {
    // One character over the longest href that is still matched.
    const std::string long_href(1025, 'a');
    // A later href normally replaces an earlier one. This one is too long to be read as an
    // attribute, so the earlier value stands.
    EXPECT_EQ(links_of("<link rel=icon href=/kept.png href=\"" + long_href + "\">"),
              Links{"https://example.com/kept.png"});
    // With no other href the link counts as having none, and so resolves to the page's own URL.
    EXPECT_EQ(links_of("<link rel=icon href=\"" + long_href + "\">"), Links{"https://example.com/home/"});
    const std::string fits(1024, 'a');
    EXPECT_EQ(links_of("<link rel=icon href=\"" + fits + "\">"), Links{"https://example.com/home/" + fits});
}

TEST(IconLinks, OnlyTheFirst64TagsAreExamined) {
    std::string page;
    // 69 stylesheets followed by 31 icons make 100 tags. The first 64 are all stylesheets, so no
    // icon is reached although other tags count towards the bound too.
    for (int i = 0; i < 69; ++i) {
        page += "<link rel=stylesheet href=/s" + std::to_string(i) + ".css>";
    }
    for (int i = 0; i < 31; ++i) {
        page += "<link rel=icon href=/i" + std::to_string(i) + ".png>";
    }
    EXPECT_EQ(links_of(page), Links{});
    // With six stylesheets fewer, the first icon link is the 64th tag.
    for (int i = 0; i < 6; ++i) {
        // Searching from position 1 skips the tag at the start and finds the next one, so each
        // round removes exactly one stylesheet.
        page.erase(0, page.find("<link", 1));
    }
    // 63 stylesheets remain, which makes i0 the 64th tag. i1 would be the 65th, so the result
    // holds one link and not three.
    EXPECT_EQ(links_of(page), Links{"https://example.com/i0.png"});
}

TEST(IconLinks, TagsLongerThanTheirBoundAndUnclosedTagsAreNotMatched) {
    // The spaces only lengthen the tag. 2,100 of them exceed the bound and 2,000 do not, so it
    // lies between the two and is not pinned to an exact value here.
    EXPECT_EQ(links_of("<link rel=icon href=/a.png " + std::string(2100, ' ') + ">"), Links{});
    EXPECT_EQ(links_of("<link rel=icon href=/a.png " + std::string(2000, ' ') + ">"),
              Links{"https://example.com/a.png"});
    // Many unclosed tags: each is tried once, within its bound, and none matches.
    std::string unclosed;
    // 160,000 bytes of tag openings without a closing bracket, an input on which an unbounded
    // search from each opening would take quadratic time.
    for (int i = 0; i < 32'000; ++i) {
        unclosed += "<link";
    }
    EXPECT_EQ(links_of(unclosed + "<link rel=icon href=/late.png"), Links{});
}

TEST(IconLinks, InvalidUtf8IsReplacedNotRefused) {
    // The stray bytes before the tag do not stop the search. In the href, \xc3 starts a two-byte
    // sequence that "(" cannot complete, so that byte alone becomes U+FFFD, written as %EF%BF%BD
    // in the URL, and the bracket is kept.
    EXPECT_EQ(links_of("\xff\xfe<link rel=icon href=\"/\xc3(.png\">"),
              Links{"https://example.com/%EF%BF%BD(.png"});
}

} // namespace
} // namespace vesmar_app::service_icons
