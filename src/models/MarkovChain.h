// Sequences drawn from the order-K Markov chain of a record.
//
// The chain is estimated from the record read as a circle: each K-let
// (context) is followed by the residue after it, and the last K-lets
// continue into the record's start. So every context has a successor and a
// draw never stops short, at the price of K transitions the linear record
// does not have. A draw starts from the context at a uniformly chosen
// position, then each residue follows its context with the frequency the
// record shows: a uniformly chosen occurrence of the context gives the
// next residue. Order 0 draws residues with the record's composition.
#pragma once

#include "models/KletIndex.h"
#include "models/RandomStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::models {

/// An order-K Markov chain estimated from one record.
class MarkovChain {
public:
    /// Estimates the chain of `record`. An order of the record's length or
    /// more is lowered to length - 1 (a longer context only repeats the
    /// record). An empty record gives a chain that draws nothing.
    MarkovChain(std::string_view record, unsigned order);

    /// The order in use, after lowering.
    [[nodiscard]] unsigned Order() const noexcept { return m_order; }

    /// Draws `length` residues from `stream`: Index for the start, then one
    /// number per residue after the first K, by SmallIndex (for order 0,
    /// whose bounds are all the record's length, by Draws, 512 at a call);
    /// nothing for an empty chain.
    [[nodiscard]] std::string Draw(std::size_t length, RandomStream& stream) const;

private:
    /// An occurrence of a context, as a draw uses it: the residue that
    /// follows it and the context after that residue.
    struct Step {
        std::uint32_t next;
        char residue;
    };

    unsigned m_order = 0;
    std::string m_circle;                  ///< the record and its first K residues again
    std::vector<std::uint32_t> m_context;  ///< context number at each position
    std::vector<std::uint32_t> m_offsets;  ///< per context: its range in m_steps
    std::vector<Step> m_steps;             ///< the occurrences, grouped by context, in the record's order
};

} // namespace zufall::models
