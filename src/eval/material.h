#ifndef HALVANE_EVAL_MATERIAL_H
#define HALVANE_EVAL_MATERIAL_H

#include <cstdint>

#include "board/types.h"
#include "eval/endgame.h"
#include "eval/hash_table.h"

namespace Halvane {

class Position;

namespace Material {

// What the evaluation needs that depends only on the material present, cached per material key.
struct Entry {
    bool specialized_eval_exists() const { return evaluation_function != nullptr; }
    Value evaluate(const Position& pos) const { return (*evaluation_function)(pos); }

    // The scaling function's answer when it has one, else the fixed factor of the side.
    ScaleFactor scale_factor(const Position& pos, Color c) const {
        ScaleFactor sf = scaling_function[c] ? (*scaling_function[c])(pos) : SCALE_FACTOR_NONE;
        return sf != SCALE_FACTOR_NONE ? sf : ScaleFactor(factor[c]);
    }

    Key key;
    const EndgameBase<Value>* evaluation_function;
    const EndgameBase<ScaleFactor>* scaling_function[COLOR_NB];
    Score imbalance;
    int16_t game_phase;
    uint8_t factor[COLOR_NB];
};

using Table = HashTable<Entry, 8192>;

// The entry, in the table of the thread that owns the position, for its material, filled on a miss.
Entry* probe(const Position& pos);

} // namespace Material
} // namespace Halvane

#endif // HALVANE_EVAL_MATERIAL_H
