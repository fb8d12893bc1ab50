// The XML tree: parsing from a counted text, walking children by name,
// attributes and text, and what is refused.
#include "ezxml/ezxml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets a unique_ptr own the root. Elements reached from it are borrowed and end with the tree, so
// they are never freed on their own.
struct Free {
    void operator()(ezxml *x) const { ezxml_free(x); }
};
using Tree = std::unique_ptr<ezxml, Free>;

// The length goes along with the text, so the parser gets an exact bound. A refused text gives an
// empty Tree, which the tests check before they use it.
Tree parse(const std::string &s)
{
    return Tree(ezxml_parse_str(s.data(), s.size()));
}

// Collects one attribute along the chain of ezxml_next. A missing attribute is written as
// "(none)", which keeps it apart from one that is present but empty.
std::vector<std::string> attrs(ezxml_t first, const char *attr)
{
    std::vector<std::string> v;
    for (ezxml_t e = first; e; e = ezxml_next(e)) {
        const char *a = ezxml_attr(e, attr);
        v.push_back(a ? a : "(none)");
    }
    return v;
}

}  // namespace

TEST(Ezxml, WalksChildrenByNameInDocumentOrder)
{
    Tree t = parse("<?xml version=\"1.0\"?>\n<!-- list -->\n"
                   "<ns0:inventory xmlns:ns0=\"urn:x\">"
                   "<ns0:network code=\"GE\"><ns0:station code=\"APE\"/></ns0:network>"
                   "<other code=\"skip\"/>"
                   "<ns0:network code=\"II\"><ns0:station code=\"AAK\"/><ns0:station code=\"BFO\"/></ns0:network>"
                   "<ns0:network/>"
                   "</ns0:inventory>");
    ASSERT_TRUE(t);
    EXPECT_STREQ(ezxml_name(t.get()), "ns0:inventory");
    EXPECT_STREQ(ezxml_attr(t.get(), "xmlns:ns0"), "urn:x");
    ezxml_t net = ezxml_child(t.get(), "ns0:network");
    // The element "other" stands between the first two networks, so the missing "skip" shows that
    // ezxml_next stays with one name. The last network has no code but still counts.
    EXPECT_EQ(attrs(net, "code"), (std::vector<std::string>{"GE", "II", "(none)"}));
    ezxml_t ii = ezxml_next(net);
    // Only the stations of II may appear: APE belongs to the first network, although it has the
    // same name.
    EXPECT_EQ(attrs(ezxml_child(ii, "ns0:station"), "code"), (std::vector<std::string>{"AAK", "BFO"}));
    // Names are matched whole, prefix included.
    EXPECT_EQ(ezxml_child(t.get(), "network"), nullptr);
    EXPECT_EQ(ezxml_child(t.get(), "ns0:net"), nullptr);
    EXPECT_EQ(ezxml_child(ezxml_child(t.get(), "other"), "x"), nullptr);
    // A null element or name gives null instead of a crash, so lookups can be chained without a
    // check at each step.
    EXPECT_EQ(ezxml_child(t.get(), nullptr), nullptr);
    EXPECT_EQ(ezxml_child(nullptr, "a"), nullptr);
    EXPECT_EQ(ezxml_next(nullptr), nullptr);
    EXPECT_EQ(ezxml_attr(nullptr, "a"), nullptr);
    EXPECT_EQ(ezxml_attr(t.get(), nullptr), nullptr);
    EXPECT_EQ(ezxml_name(nullptr), nullptr);
    EXPECT_EQ(ezxml_txt(nullptr), nullptr);
}

TEST(Ezxml, AttributeValuesAndText)
{
    // Covers named, decimal and hexadecimal references: 65 is A and hexadecimal 42 is B. The
    // spaces inside the quotes must survive.
    Tree t = parse("<r a=\" 1 &amp; 2 \" b='&#65;&#x42;&lt;' e=\"\">x &gt; y<![CDATA[<raw>]]><c/>z</r>");
    ASSERT_TRUE(t);
    EXPECT_STREQ(ezxml_attr(t.get(), "a"), " 1 & 2 ");
    EXPECT_STREQ(ezxml_attr(t.get(), "b"), "AB<");
    EXPECT_STREQ(ezxml_attr(t.get(), "e"), "");
    EXPECT_EQ(ezxml_attr(t.get(), "missing"), nullptr);
    // The text before the child, the CDATA section and the text after the child are joined into
    // one string, and the markup inside CDATA stays plain text.
    EXPECT_STREQ(ezxml_txt(t.get()), "x > y<raw>z");
    // An element without text gives an empty string; null is kept for a null element.
    EXPECT_STREQ(ezxml_txt(ezxml_child(t.get(), "c")), "");
}

TEST(Ezxml, CountedTextAndEncodings)
{
    // Only len bytes are read: the rest of the buffer may be anything.
    const std::string buf = "<a x=\"1\"/>garbage<<<";
    // The element is exactly 10 bytes long, so the parser must stop right before the garbage.
    Tree t(ezxml_parse_str(buf.data(), 10));
    ASSERT_TRUE(t);
    EXPECT_STREQ(ezxml_attr(t.get(), "x"), "1");
    // Text in UTF-16 with a byte-order mark comes back as UTF-8.
    const char16_t *u = u"\xFEFF<s n=\"\u0416\"/>";
    // The parser counts bytes, not characters, hence two for each UTF-16 unit.
    Tree w(ezxml_parse_str(reinterpret_cast<const char *>(u), std::char_traits<char16_t>::length(u) * 2));
    ASSERT_TRUE(w);
    EXPECT_STREQ(ezxml_attr(w.get(), "n"), "\xD0\x96");
}

TEST(Ezxml, RefusedTexts)
{
    // In turn: no root element at all, a root left open, a wrong end tag, an unclosed quote,
    // crossed elements and bare text.
    const char *cases[] = {
        "", "   ", "<!-- only a comment -->", "<a>", "<a></b>", "<a x=\"1></a>", "<a><b></a></b>", "text",
    };
    for (const char *c : cases)
        EXPECT_FALSE(parse(c)) << c;
    EXPECT_EQ(ezxml_parse_str(nullptr, 5), nullptr);
    // Entities a document declares are never expanded.
    Tree t = parse("<!DOCTYPE r [<!ENTITY big \"xxxxxxxxxx\">]><r a=\"&big;\">&big;</r>");
    // The declaration does not make the document invalid; the reference just stays as written, in
    // the attribute and in the text.
    ASSERT_TRUE(t);
    EXPECT_STREQ(ezxml_attr(t.get(), "a"), "&big;");
    EXPECT_STREQ(ezxml_txt(t.get()), "&big;");
}

TEST(Ezxml, DeepNestingNeedsNoStack)
{
    // On a common 8 MB stack this depth leaves about 40 bytes a level, too little for a parser
    // that calls itself for each element. Freeing the tree at the end of the test meets the same
    // depth.
    const int depth = 200000;
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<d>";
    for (int i = 0; i < depth; ++i)
        s += "</d>";
    Tree t = parse(s);
    ASSERT_TRUE(t);
    int n = 0;
    for (ezxml_t e = t.get(); e; e = ezxml_child(e, "d"))
        ++n;
    // The count starts with the root, so it equals the number of start tags.
    EXPECT_EQ(n, depth);
}
