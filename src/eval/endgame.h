#ifndef HALVANE_EVAL_ENDGAME_H
#define HALVANE_EVAL_ENDGAME_H

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "board/types.h"

namespace Halvane {

class Position;

enum EndgameCode {
    EVALUATION_FUNCTIONS,
    KNNK,  // KNN vs K
    KNNKP, // KNN vs KP
    KXK,   // Generic "mate lone king" eval
    KBNK,  // KBN vs K
    KPK,   // KP vs K
    KRKP,  // KR vs KP
    KRKB,  // KR vs KB
    KRKN,  // KR vs KN
    KQKP,  // KQ vs KP
    KQKR,  // KQ vs KR

    SCALING_FUNCTIONS,
    KBPsK,   // KB and pawns vs K
    KQKRPs,  // KQ vs KR and pawns
    KRPKR,   // KRP vs KR
    KRPKB,   // KRP vs KB
    KRPPKRP, // KRPP vs KRP
    KPsK,    // K and pawns vs K
    KBPKB,   // KBP vs KB
    KBPPKB,  // KBPP vs KB
    KBPKN,   // KBP vs KN
    KPKP     // KP vs KP
};

// Evaluation functions give a Value, scaling functions a ScaleFactor.
template <EndgameCode E>
using eg_type = typename std::conditional<(E < SCALING_FUNCTIONS), Value, ScaleFactor>::type;

// Base of every endgame functor. An evaluation function answers from the side to move's point
// of view; a scaling function answers for its strong side, SCALE_FACTOR_NONE meaning "no
// opinion".
template <typename T>
struct EndgameBase {
    explicit EndgameBase(Color c) : strongSide(c), weakSide(~c) {}
    virtual ~EndgameBase() = default;
    virtual T operator()(const Position&) const = 0;

    const Color strongSide, weakSide;
};

template <EndgameCode E, typename T = eg_type<E>>
struct Endgame : public EndgameBase<T> {
    explicit Endgame(Color c) : EndgameBase<T>(c) {}
    T operator()(const Position&) const override;
};

// The generic functions chosen by material counts rather than by material key, per strong side.
extern const Endgame<KXK> EvaluateKXK[COLOR_NB];
extern const Endgame<KBPsK> ScaleKBPsK[COLOR_NB];
extern const Endgame<KQKRPs> ScaleKQKRPs[COLOR_NB];
extern const Endgame<KPsK> ScaleKPsK[COLOR_NB];
extern const Endgame<KPKP> ScaleKPKP[COLOR_NB];

// The registry of endgames known by their exact material, filled once at start-up and shared
// read-only by all threads.
namespace Endgames {

template <typename T>
using Ptr = std::unique_ptr<EndgameBase<T>>;
template <typename T>
using Map = std::unordered_map<Key, Ptr<T>>;

extern std::pair<Map<Value>, Map<ScaleFactor>> maps;

template <typename T>
Map<T>& map() {
    return std::get<std::is_same<T, ScaleFactor>::value>(maps);
}

// Registers the endgame for both colours as the strong side; code is like "KBPKN".
template <EndgameCode E, typename T = eg_type<E>>
void add(const std::string& code);

void init();

template <typename T>
const EndgameBase<T>* probe(Key key) {
    auto it = map<T>().find(key);
    return it != map<T>().end() ? it->second.get() : nullptr;
}

} // namespace Endgames
} // namespace Halvane

#endif // HALVANE_EVAL_ENDGAME_H
