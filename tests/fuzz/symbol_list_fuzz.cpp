// The symbol list's operations in random order against a plain model.
#include "core/Errors.h"
#include "core/SymbolList.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zufall::SymbolList list(std::vector<std::string>{});
    std::vector<std::pair<std::string, bool>> model;
    if (size > 0 && data[0] & 1) {
        list = zufall::SymbolList();
        for (const auto& e : zufall::SymbolList::Defaults())
            model.emplace_back(e, false);
    }
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i] % 5;
        const std::uint8_t arg = data[i + 1];
        const int index = static_cast<int>(arg % 24) - 2; // a few outside on both sides
        const bool inside = index >= 0 && index < static_cast<int>(model.size());
        const std::string outOfBounds = "List index out of bounds (" + std::to_string(index) + ")";
        try {
            switch (op) {
            case 0: { // add: byte 0 stands for the empty text
                const std::string text = arg == 0 ? std::string() : std::string(1, static_cast<char>(arg));
                const bool added = list.Add(text);
                const bool modelAdds = !text.empty() && model.size() < 20;
                Check(added == modelAdds);
                if (modelAdds)
                    model.emplace_back(text, false);
                break;
            }
            case 1:
            case 2:
                list.SetMarked(index, op == 1);
                Check(inside);
                model[static_cast<std::size_t>(index)].second = op == 1;
                break;
            case 3: {
                const int removed = list.RemoveMarked();
                std::vector<std::pair<std::string, bool>> kept;
                for (const auto& e : model)
                    if (!e.second)
                        kept.push_back(e);
                Check(removed == static_cast<int>(model.size() - kept.size()));
                model = kept;
                break;
            }
            case 4: {
                const std::string entry = list.Entry(index);
                const bool marked = list.IsMarked(index);
                Check(inside);
                Check(entry == model[static_cast<std::size_t>(index)].first);
                Check(marked == model[static_cast<std::size_t>(index)].second);
                break;
            }
            }
        } catch (const zufall::EStringListError& e) {
            Check(!inside && (op == 1 || op == 2 || op == 4) && e.what() == outOfBounds);
        }
        Check(list.Count() == static_cast<int>(model.size()) && list.Count() <= 20);
    }
    for (int i = 0; i < list.Count(); ++i)
        Check(list.Entry(i) == model[static_cast<std::size_t>(i)].first);
    return 0;
}
