#pragma once

#include "xml/XmlReader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Markup-compatibility blocks (ECMA-376 Part 3) read as a consumer that understands SpreadsheetML and no
// extension of it: of each mc:AlternateContent, the first mc:Choice whose Requires names only namespaces
// it understands, else the mc:Fallback, stands in the block's place; the other branches are skipped, and
// a block with no branch taken counts as absent. Writers' Choices require extensions, so in practice the
// Fallback is read, which every consumer can read.
namespace ooxml {

class AlternateContent {
  public:
    enum class Role {
        Content, // an element read as if no block were around it
        Wrapper, // mc:AlternateContent, or its branch that is taken
        Skipped, // inside a branch that is not taken
    };

    // Every event of the part goes through these, in order; start and end tell what the element is.
    void declare(std::string_view prefix, std::string_view uri);
    Role start(const xml::XmlName& name, const xml::XmlAttributes& attributes, std::uint64_t offset);
    Role end();

    // Depth of the element last started (1 for the root), counting wrappers.
    int depth() const { return static_cast<int>(m_roles.size()); }
    bool insideBlock() const { return !m_blocks.empty(); }
    // Where markup meant to go before the element at offset is put so that it lies outside every block.
    std::uint64_t outside(std::uint64_t offset) const {
        return m_blocks.empty() ? offset : m_blocks.front().offset;
    }
    // The namespace declarations in scope that were made below the element at depth, in document order,
    // one per prefix: what markup copied from here to that element's level must declare again.
    std::vector<std::pair<std::string, std::string>> declarationsBelow(int depth) const;

  private:
    struct Declaration {
        int depth;
        std::string prefix;
        std::string uri;
    };
    struct Block {
        int depth;
        std::uint64_t offset;
        bool taken = false;
    };
    bool understands(std::string_view required) const;

    std::vector<Declaration> m_scope;
    std::vector<Role> m_roles; // of the open elements
    std::vector<Block> m_blocks;
    int m_skippedFrom = 0; // depth of the branch being skipped, 0 when none
};

} // namespace ooxml
