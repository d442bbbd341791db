/*
 * Tracks markup-compatibility blocks while a part is read event by event. start and end keep a
 * stack of roles, one per open element, whose size is the depth. Each mc:AlternateContent pushes a
 * Block that records its depth and offset, each direct child of that block is judged as a branch,
 * and m_skippedFrom marks the subtree being skipped. Namespace declarations are kept with the
 * depth of the element that makes them and are dropped when that element ends; understands and
 * declarationsBelow both read them.
 */
#include "ooxml/AlternateContent.h"

#include "ooxml/Namespaces.h"

#include <algorithm>

namespace ooxml {

using xml::XmlAttributes;
using xml::XmlName;

void AlternateContent::declare(std::string_view prefix, std::string_view uri) {
    // Declarations arrive before their element's start, so depth() + 1 is that element's depth.
    m_scope.push_back({depth() + 1, std::string(prefix), std::string(uri)});
}

AlternateContent::Role AlternateContent::start(const XmlName& name, const XmlAttributes& attributes,
                                               std::uint64_t offset) {
    Role role = Role::Content;
    const bool compatibility = name.uri == ns::markupCompatibility;
    // Once a branch is skipped, every element under it is skipped without further checks.
    if (m_skippedFrom > 0) {
        role = Role::Skipped;
    } else if (!m_blocks.empty() && m_blocks.back().depth == depth()) {
        // A branch of the innermost block: the first one that can be read is taken.
        Block& block = m_blocks.back();
        const char* required = attributes.find({}, "Requires");
        const bool readable =
            compatibility &&
            (name.local == "Fallback" || (name.local == "Choice" && understands(required ? required : "")));
        // Any other element directly inside the block, one that is neither mc:Choice nor
        // mc:Fallback, is unreadable and so is skipped.
        role = !block.taken && readable ? Role::Wrapper : Role::Skipped;
        block.taken = block.taken || readable;
    } else if (compatibility && name.local == "AlternateContent") {
        // The block records its own depth, so its children are recognised where depth() equals it.
        m_blocks.push_back({depth() + 1, offset});
        role = Role::Wrapper;
    }
    m_roles.push_back(role);
    if (role == Role::Skipped && m_skippedFrom == 0)
        m_skippedFrom = depth();
    return role;
}

AlternateContent::Role AlternateContent::end() {
    const Role role = m_roles.back();
    const int ending = depth();
    // The skip ends only at the element where it began; skipped elements nested inside it leave it
    // set.
    if (m_skippedFrom == ending)
        m_skippedFrom = 0;
    if (!m_blocks.empty() && m_blocks.back().depth == ending)
        m_blocks.pop_back();
    while (!m_scope.empty() && m_scope.back().depth == ending)
        m_scope.pop_back();
    m_roles.pop_back();
    return role;
}

bool AlternateContent::understands(std::string_view required) const {
    bool any = false;
    while (!required.empty()) {
        const auto space = required.find_first_of(" \t\r\n");
        const std::string_view prefix = required.substr(0, space);
        // Prefixes are separated by any whitespace character, and the empty pieces between
        // consecutive separators are passed over.
        required = space == std::string_view::npos ? std::string_view() : required.substr(space + 1);
        if (prefix.empty())
            continue;
        // The search runs from the innermost declaration, so a prefix redeclared lower down wins.
        const auto declaration = std::find_if(m_scope.rbegin(), m_scope.rend(),
                                              [&](const Declaration& d) { return d.prefix == prefix; });
        if (declaration == m_scope.rend() || !isMainNamespace(declaration->uri))
            return false;
        any = true;
    }
    // An empty or blank Requires names nothing, so it is not understood.
    return any;
}

std::vector<std::pair<std::string, std::string>> AlternateContent::declarationsBelow(int depth) const {
    std::vector<std::pair<std::string, std::string>> found;
    // Walks from the innermost declaration outwards and stops at the first one made at or above
    // depth. The innermost declaration of each prefix is kept, and the list is then reversed into
    // document order.
    for (auto it = m_scope.rbegin(); it != m_scope.rend() && it->depth > depth; ++it)
        if (std::none_of(found.begin(), found.end(), [&](const auto& d) { return d.first == it->prefix; }))
            found.emplace_back(it->prefix, it->uri);
    std::reverse(found.begin(), found.end());
    return found;
}

} // namespace ooxml
