// What every k-let shuffle (k >= 2) shares once its graph is drawn: the
// exit that goes last from each vertex, where a walk starts at a vertex,
// and the walk under way (KletShuffle.cpp takes the walks, side by side).
//
// A graph's exits lie grouped by the vertex they leave; an exit holds the
// vertex it leads to. A walk under way keeps, per vertex, the exit it takes
// next, where it stands, and where its residues go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zufall::models {

/// The residue an exit adds is kept once per vertex it leads to (vertices
/// of (k-1)-lets: it is the vertex's last residue).
struct ResidueOfVertex {
    const char* residue; ///< per vertex
    char operator()(std::uint32_t vertex) const noexcept { return residue[vertex]; }
};

/// The vertex is the residue itself (single residues, k = 2).
struct VertexIsResidue {
    char operator()(std::uint32_t vertex) const noexcept { return static_cast<char>(vertex); }
};

/// A walk under way over exits of type `Exit` (a vertex number), its
/// residues given by `Residue` (ResidueOfVertex or VertexIsResidue).
//
// A step has to wait for the one before it, so it is kept to one load: a
// vertex's entry holds the vertex its next exit leads to, read at once,
// and the place of the exit after that one, from which the entry is
// refilled while the walk goes on. (Keeping only the place would make a
// step wait for two loads, the place and then the exit there.)
template <typename Exit, typename Residue>
struct EulerWalk {
    std::uint64_t* ahead; ///< per vertex: place of the exit after the next << 32 | the next one's target
    const Exit* exits;    ///< one more than the graph has, read (never taken) past a vertex's last
    [[no_unique_address]] Residue residue;
    char* out;
    std::uint32_t at; ///< the vertex the walk stands on
};

/// A vertex's entry in EulerWalk::ahead before its first step: its exits
/// start at exits[first].
template <typename Exit>
[[nodiscard]] inline std::uint64_t FirstEntry(const Exit* exits, std::uint32_t first) noexcept
{
    return (std::uint64_t{first + 1} << 32) | exits[first];
}

/// Moves the vertex's exit in the arborescence, `treeExit` (inside
/// list[0, degree), degree >= 1), to the end of its list, where the walk
/// takes it last; returns the number of exits before it, which are the
/// ones to put in uniform order.
template <typename Exit>
[[nodiscard]] inline std::uint32_t PutTreeExitLast(Exit* list, std::uint32_t degree, Exit* treeExit) noexcept
{
    std::swap(*treeExit, list[degree - 1]);
    return degree - 1;
}

} // namespace zufall::models
