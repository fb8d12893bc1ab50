// A small read-only XML tree with a plain C-style interface: parse a text,
// walk its elements by name and read their attributes and text. Names are
// taken as written, prefix included (no namespace processing).
//
// Ownership: the tree returned by ezxml_parse_str belongs to the caller and
// is released with ezxml_free on its root; every element, name, attribute
// value and text pointer handed out stays valid until then.
#ifndef EZXML_EZXML_H
#define EZXML_EZXML_H

#include <cstddef>

struct ezxml;
typedef struct ezxml *ezxml_t;

// Parses len bytes of s (s need not be NUL-terminated and is not changed).
// Returns the root element, or null when the text is not well-formed XML,
// has no root element or memory runs out. A document type declaration is
// skipped: only the predefined entities and character references are
// expanded, never entities a document declares.
ezxml_t ezxml_parse_str(const char *s, size_t len);

// The first child element of xml named name; null when xml or name is null
// or there is none.
ezxml_t ezxml_child(ezxml_t xml, const char *name);
// The next element after xml with the same name and the same parent; null
// at the end.
ezxml_t ezxml_next(ezxml_t xml);
// The element's name; null for a null element.
const char *ezxml_name(ezxml_t xml);
// The element's character data (its text and CDATA children joined, in
// order); "" when it has none, null for a null element.
const char *ezxml_txt(ezxml_t xml);
// The value of attribute attr; null when xml is null or the attribute is
// missing.
const char *ezxml_attr(ezxml_t xml, const char *attr);
// Releases the whole tree; xml must be the root (another element, like
// null, is left alone).
void ezxml_free(ezxml_t xml);

#endif
