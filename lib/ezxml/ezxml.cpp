// The tree is pugixml's document with a thin layer of element records on
// top, so that every element has one stable address to hand out.
#include "ezxml/ezxml.h"

#include <pugixml.hpp>

#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

struct ezxml_tree;

struct ezxml {
    pugi::xml_node node;
    ezxml *child = nullptr;    // first child element
    ezxml *sibling = nullptr;  // next element of the same parent, in document order
    ezxml_tree *tree = nullptr;  // set on the root only: the owner of it all
    std::string txt;
    bool txtDone = false;
};

struct ezxml_tree {
    pugi::xml_document doc;
    std::deque<ezxml> elements;  // a deque never moves what it holds
};

ezxml_t ezxml_parse_str(const char *s, size_t len)
{
    if (!s)
        return nullptr;
    ezxml_tree *tree = new (std::nothrow) ezxml_tree;
    if (!tree)
        return nullptr;
    try {
        pugi::xml_parse_result res = tree->doc.load_buffer(s, len, pugi::parse_default, pugi::encoding_auto);
        pugi::xml_node top = tree->doc.document_element();
        if (!res || !top) {
            delete tree;
            return nullptr;
        }
        tree->elements.emplace_back();
        ezxml *root = &tree->elements.back();
        root->node = top;
        root->tree = tree;
        // Built without recursion: a deeply nested text must not exhaust the stack.
        std::vector<ezxml *> pending{root};
        while (!pending.empty()) {
            ezxml *parent = pending.back();
            pending.pop_back();
            ezxml *last = nullptr;
            for (pugi::xml_node n = parent->node.first_child(); n; n = n.next_sibling()) {
                if (n.type() != pugi::node_element)
                    continue;
                tree->elements.emplace_back();
                ezxml *e = &tree->elements.back();
                e->node = n;
                if (last)
                    last->sibling = e;
                else
                    parent->child = e;
                last = e;
                pending.push_back(e);
            }
        }
        return root;
    } catch (const std::bad_alloc &) {
        delete tree;
        return nullptr;
    }
}

ezxml_t ezxml_child(ezxml_t xml, const char *name)
{
    if (!xml || !name)
        return nullptr;
    for (ezxml *e = xml->child; e; e = e->sibling)
        if (strcmp(e->node.name(), name) == 0)
            return e;
    return nullptr;
}

ezxml_t ezxml_next(ezxml_t xml)
{
    if (!xml)
        return nullptr;
    const char *name = xml->node.name();
    for (ezxml *e = xml->sibling; e; e = e->sibling)
        if (strcmp(e->node.name(), name) == 0)
            return e;
    return nullptr;
}

const char *ezxml_name(ezxml_t xml)
{
    return xml ? xml->node.name() : nullptr;
}

const char *ezxml_txt(ezxml_t xml)
{
    if (!xml)
        return nullptr;
    if (!xml->txtDone) {
        for (pugi::xml_node n = xml->node.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                xml->txt += n.value();
        xml->txtDone = true;
    }
    return xml->txt.c_str();
}

const char *ezxml_attr(ezxml_t xml, const char *attr)
{
    if (!xml || !attr)
        return nullptr;
    pugi::xml_attribute a = xml->node.attribute(attr);
    return a ? a.value() : nullptr;
}

void ezxml_free(ezxml_t xml)
{
    if (xml && xml->tree)
        delete xml->tree;
}
