#ifndef HALVANE_SEARCH_SEARCH_TUNING_H
#define HALVANE_SEARCH_SEARCH_TUNING_H

// The tuned margins, depths and limits of the alpha-beta and quiescence searches, in one place.
// Scores are in internal units, depths in plies; history figures are in the statistics' units.

#include <cstddef>

#include "board/types.h"

namespace Halvane::Search::Tuning {

// Late move reductions: the table's scale, and the rounding of reduction().
constexpr double ReductionScale = 21.3;
constexpr int ReductionRounding = 503;
constexpr int NotImprovingReductionAbove = 915;
constexpr int LateMoveBase = 3;
// More threads reduce more; the move number's logarithm is lifted by a share of its own.
constexpr double ReductionPerLogThreads = 2;
constexpr double ReductionMoveLogShare = 0.25;

// After a null move the static evaluation is the parent's, negated, plus the tempo twice.
constexpr int NullMoveEvalShift = 56;

// History updates.
constexpr int StaticEvalHistoryScale = 4;
constexpr int StaticEvalHistoryLimit = 1000;
constexpr Depth ShallowPlyBonusDepth = 12;
constexpr Depth ShallowPlyQuietDepth = 11;
// The shallow-ply bonuses are those of this many plies less.
constexpr Depth ShallowPlyBonusShift = 5;
constexpr Depth ShallowPlyQuietShift = 7;
// A move refuted by one of the first this many replies was a poor try.
constexpr int EarlyReplies = 2;

// The stored score no longer holds this close to the fifty-move limit.
constexpr int TableCutRule50Limit = 90;

// Without a table move a PV node from this depth on is first searched this much shallower.
constexpr Depth NoTableMoveDepth = 6;
constexpr Depth NoTableMoveCut = 2;

// Reverse futility pruning.
constexpr Depth ReverseFutilityDepth = 8;
constexpr int ReverseFutilityMargin = 234;

// Null move search.
constexpr int NullMoveMaxPreviousHistory = 24184;
constexpr int NullMoveMarginPerDepth = 24;
constexpr int NullMoveImprovingMargin = 34;
constexpr int NullMovePvMargin = 162;
constexpr int NullMoveBaseMargin = 159;
constexpr int NullMoveReductionPerDepth = 68;
constexpr int NullMoveReductionBase = 1062;
constexpr int NullMoveEvalPerPly = 190;
constexpr int NullMoveReductionDivisor = 256;
constexpr Depth NullMoveEvalReductionMax = 3;
constexpr Depth NullMoveVerificationDepth = 14;

// ProbCut, and its form in check with a table capture.
constexpr Depth ProbCutDepth = 4;
constexpr int ProbCutMargin = 209;
constexpr int ProbCutImprovingMargin = 44;
// ProbCut's result holds for this many plies less than the node, and it tries this many
// captures (twice as many at a cut node).
constexpr Depth ProbCutReduction = 3;
constexpr int ProbCutMoves = 2;
constexpr Depth InCheckProbCutDepth = 4;
constexpr int InCheckProbCutMargin = 400;

// Pruning at shallow depth.
constexpr int LikelyFailLowMargin = 200;
constexpr int LikelyFailLowMarginPerDepth = 100;
constexpr int CaptureSeeMarginPerDepth = 218;
constexpr Depth CounterMovePruningDepth = 4;
constexpr Depth FutilityDepth = 7;
constexpr int FutilityMargin = 174;
constexpr int FutilityMarginPerDepth = 157;
constexpr int FutilityHistoryLimit = 28255;
constexpr int QuietSeeBase = 30;
constexpr Depth QuietSeeDepthCap = 18;

// Singular extension, when the table entry is at most this many plies shallower.
constexpr Depth SingularDepth = 7;
constexpr Depth SingularTableDepthMargin = 3;

// A tablebase result is stored this many plies deeper than the node.
constexpr Depth TablebaseStoreDepthBonus = 6;

// Late move reduction: from this depth on, past the first move (at the root, the first three).
constexpr Depth LmrMinDepth = 3;
constexpr int LmrCaptureHistoryLimit = 3678;
// The table hit rate is a running average over about this many nodes, a hit counting this much.
constexpr int HashHitWindow = 4096;
constexpr int HashHitWeight = 1024;
constexpr int LowHashHitAverage = 432 * HashHitWindow;
constexpr int HighHashHitAverage = 537 * HashHitWindow;
constexpr Depth StableRootDepth = 10;
constexpr int HistoryScoreOffset = 4741;
constexpr int InCheckHistoryOffset = 3833;
constexpr int InCheckHistoryDivisor = 16384;
constexpr int HistoryReductionDivisor = 14790;
constexpr int LosingCaptureMarginPerDepth = 210;
// The move that led here was searched after this many others.
constexpr int BusyParentMoveCount = 13;
// At the root the reduction grows with the square of the fail highs, over this.
constexpr int RootFailHighScale = 512;
// Combined history scores that make a quiet move after a poor or a fair parent move.
constexpr int PoorParentHistory = -116;
constexpr int FairHistory = -90;
constexpr int FairParentHistory = -112;
constexpr int PoorHistory = -100;
// A child this close to the PV (moves off it) may be searched one ply deeper than unreduced.
constexpr int NearPvDistance = 5;

// Quiescence search futility.
constexpr int QsFutilityMargin = 155;

// Aspiration windows: from this depth on, and how the window widens after a fail.
constexpr Depth AspirationDepth = 4;
constexpr int AspirationDelta = 17;
constexpr int AspirationGrowthDivisor = 4;
constexpr int AspirationGrowth = 5;

// Iterative deepening.
constexpr int HashHitAverageStart = HashHitWindow * HashHitWeight / 2;
constexpr size_t SkillMinMultiPV = 4;
// Progress lines (a failed window, the current move) wait until the search has run this long (ms).
constexpr int PvOutputDelay = 3000;

// Dynamic contempt: its growth with the root score, and the score at which it is half grown.
constexpr int DynamicContemptBase = 113;
constexpr int DynamicContemptScale = 147;

// Time use between iterations: a falling evaluation, a stable best move and an unstable one.
constexpr int FallingEvalBase = 318;
constexpr int FallingEvalPerBestScore = 6;
constexpr int FallingEvalPerIterationScore = 6;
constexpr double FallingEvalDivisor = 825.0;
constexpr double FallingEvalMin = 0.5;
constexpr double FallingEvalMax = 1.5;
constexpr Depth StableBestMoveDepths = 9;
constexpr double StableBestMoveReduction = 1.92;
constexpr double UnstableBestMoveReduction = 0.95;
constexpr double LastTimeReductionWeight = 1.47;
constexpr double TimeReductionDivisor = 2.32;
constexpr double BestMoveChangesWeight = 2;
constexpr double SingleMoveTime = 500.0;
// Past this share of the time for the move the next iteration is searched no deeper.
constexpr double DeepeningTimeShare = 0.58;

// Time management.
constexpr int DefaultMovesToGo = 50;
constexpr int OverheadMoves = 2;
constexpr double SuddenDeathOptimumBase = 0.0084;
constexpr double SuddenDeathOptimumPerRootPly = 0.0042;
constexpr double SuddenDeathOptimumPlyShift = 3.0;
constexpr double SuddenDeathOptimumClockShare = 0.2;
constexpr double SuddenDeathMaxScaleLimit = 7.0;
constexpr double SuddenDeathMaxScaleBase = 4.0;
constexpr double SuddenDeathMaxScalePlies = 12.0;
constexpr double MovesToGoOptimumBase = 0.8;
constexpr double MovesToGoOptimumPlies = 128.0;
constexpr double MovesToGoOptimumClockShare = 0.8;
constexpr double MovesToGoMaxScaleLimit = 6.3;
constexpr double MovesToGoMaxScaleBase = 1.5;
constexpr double MovesToGoMaxScalePerMove = 0.11;
constexpr double MaximumClockShare = 0.8;
constexpr int PonderOptimumDivisor = 4;
// The clock is checked every this many nodes, and the search stops this close to the maximum (ms).
constexpr int TimeCheckInterval = 1024;
constexpr int TimeCheckMargin = 10;

// Move ordering: captures by victim value (this many times) and capture history; quiet moves by
// their histories, the last follow-up counting double, and near the root the shallow-ply history
// weighted by depth, up to a cap.
constexpr int CaptureVictimWeight = 6;
constexpr int FirstFollowUpWeight = 2;
constexpr int ShallowPlyWeightCap = 4;
constexpr Depth ShallowPlyWeightDepth = 3;
// Quiet evasions come after every capture.
constexpr int QuietEvasionOffset = 1 << 28;
// A capture is good when its exchange loses at most this share (of 1024) of its score.
constexpr int GoodCaptureSeeShare = 69;
// Quiet moves scoring below this per ply of depth are left unsorted.
constexpr int QuietSortLimitPerDepth = 3000;

// History bonus after a search of a depth: a parabola in the depth up to its last depth, and a
// small constant beyond.
constexpr Depth HistoryBonusMaxDepth = 14;
constexpr int HistoryBonusDeep = 66;
constexpr int HistoryBonusQuadratic = 6;
constexpr int HistoryBonusLinear = 231;
constexpr int HistoryBonusBase = 206;

} // namespace Halvane::Search::Tuning

#endif // HALVANE_SEARCH_SEARCH_TUNING_H
