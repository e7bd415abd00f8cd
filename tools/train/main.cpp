// orvek-train: trains a network from game records and exports it in the engine's file format.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "tools/common/flags.h"
#include "tools/train/network_export.h"
#include "tools/train/trainer.h"
#include "tools/train/training_data.h"

using namespace Halvane;
using namespace Halvane::Training;

namespace {

// Everything a run is told on the command line. parse_settings fills it in and the rest of the
// program only reads it, so a default here is what leaving the flag out means and has to agree
// with the text in Usage.
struct Settings {
    std::vector<std::string> inputs;
    std::string outDir = ".";
    std::string resume;
    std::string from;    // a network file to start from
    std::string note;    // kept in the network's description, e.g. how the games were made
    std::string command; // this run's arguments, kept in the description too
    int epochs = 20;
    double minutes = 0; // 0: no time limit
    size_t epochSize = 0;
    // Equal ends keep lambda constant. At 1 the training target comes wholly from the recorded
    // scores, at 0 wholly from the game results.
    float lambdaStart = 1.0f, lambdaEnd = 1.0f;
    float k = 0; // 0: fitted on the data
    float learningRate = 1e-3f, decay = 0.99f, rowDecay = 0.0f;
    bool mirror = true;
    size_t batchSize = 16384;
    int threads = 10;
    uint64_t seed = 1;
    Filters filters;
    int validationEvery = 50;
    double maxRelativeDifference = 0.1;
};

const char* const Usage =
    "usage: orvek-train [options] [--] GAMES...\n"
    "  GAMES: files with one game a line, plain or .xz\n"
    "  --out DIR            where checkpoint.bin and network.nnue go (default .)\n"
    "  --epochs N           passes over the training positions (default 20)\n"
    "  --epoch-size N       positions per epoch instead of a full pass\n"
    "  --minutes M          stop after the epoch that would cross M minutes of training\n"
    "  --lambda L[:L2]      score weight of the target, moving linearly to L2 (default 1)\n"
    "  --k K                sigmoid scale in internal units (default: fitted on the data)\n"
    "  --lr R --decay D     learning rate and its factor per epoch (1e-3, 0.99)\n"
    "  --smooth 0|1|2       average each score with the next one (1) or both neighbours (2),\n"
    "                       which are from the other side (default 1)\n"
    "  --mirror 0|1         also train on positions without castling rights mirrored (1)\n"
    "  --row-decay W        weight decay of the king-specific first-layer rows (default 0)\n"
    "  --batch N            positions per step (16384)\n"
    "  --threads N          (default 10)\n"
    "  --seed N             initial weights and shuffling (default 1)\n"
    "  --skip-plies N       plies of each game never taken (default 0)\n"
    "  --max-score CP       positions scored beyond it are skipped (default 3000)\n"
    "  --validation-every N every Nth game is held out for validation (default 50)\n"
    "  --max-export-error F largest mean export difference accepted, as a fraction of the\n"
    "                       mean value (default 0.1)\n"
    "  --resume FILE        continue from a checkpoint\n"
    "  --from FILE          start from a network file (fresh optimiser, epoch 0)\n"
    "  --note TEXT          added to the network's description, which also keeps the\n"
    "                       trainer's arguments\n";

// The numeric flags and their ranges. The bounds are far beyond any useful run but keep every
// value inside its type and meaningful: a count that wrapped to zero would overwrite the
// output with an untrained network.
bool read_numeric_setting(const std::string& arg, const std::string& value, Settings& s,
                          std::string& error) {
    using Common::read_flag;
    // A matching flag returns at once with read_flag's answer, so the last two lines are reached
    // only by a name that none of the tests knows.
    if (arg == "--epochs") return Common::read_flag(arg, value, 1, 1000000, s.epochs, error);
    if (arg == "--epoch-size")
        return Common::read_flag(arg, value, 0, size_t(1) << 40, s.epochSize, error);
    // Zero has to stay inside this range and the next: run_epochs takes 0 minutes as no limit, and
    // main takes a K of 0 as the request to fit it.
    if (arg == "--minutes") return Common::read_flag(arg, value, 0, 1e7, s.minutes, error);
    if (arg == "--k") return Common::read_flag(arg, value, 0, 1e5, s.k, error);
    if (arg == "--lr") return Common::read_flag(arg, value, 0, 1, s.learningRate, error);
    if (arg == "--decay") return Common::read_flag(arg, value, 0, 1, s.decay, error);
    if (arg == "--row-decay") return Common::read_flag(arg, value, 0, 1, s.rowDecay, error);
    if (arg == "--smooth") return Common::read_flag(arg, value, 0, 2, s.filters.smoothing, error);
    // The field is a bool, so the number goes through an int that read_flag can hold to 0..1.
    if (arg == "--mirror") {
        int mirror = 1;
        if (!Common::read_flag(arg, value, 0, 1, mirror, error)) return false;
        s.mirror = mirror != 0;
        return true;
    }
    if (arg == "--batch") return Common::read_flag(arg, value, 1, MaxBatchSize, s.batchSize, error);
    if (arg == "--threads") return Common::read_flag(arg, value, 1, 1024, s.threads, error);
    // The bound leaves room above the seed: run_epochs adds a multiple of the epoch to it, and the
    // sum still fits in 64 bits.
    if (arg == "--seed") return Common::read_flag(arg, value, 0, uint64_t(1) << 62, s.seed, error);
    if (arg == "--skip-plies")
        return Common::read_flag(arg, value, 0, 10000, s.filters.skipPlies, error);
    if (arg == "--max-score")
        return Common::read_flag(arg, value, 0, 32000, s.filters.maxScore, error);
    // With 1 every game would be held out and none left to train on, so the range starts at 2.
    if (arg == "--validation-every")
        return Common::read_flag(arg, value, 2, 1000000, s.validationEvery, error);
    if (arg == "--max-export-error")
        return Common::read_flag(arg, value, 0, 100, s.maxRelativeDifference, error);
    error = "unknown option " + arg;
    return false;
}

// Walks the arguments once, each option taking the argument after it as its value. A repeated
// option overwrites the earlier value, while game files add up in the order given. On failure it
// returns false with the reason in error, and the settings may be partly filled.
bool parse_settings(int argc, char* argv[], Settings& s, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Everything after a bare -- is a game file, which allows names that begin with two
            // dashes. When -- comes last, the range is empty.
            s.inputs.insert(s.inputs.end(), argv + i + 1, argv + argc);
            break;
        }
        // Only a leading double dash marks an option, so an argument such as -x counts as a game
        // file.
        if (arg.rfind("--", 0) != 0) {
            s.inputs.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The value is taken whatever it looks like, even with dashes in front, and the index
        // moves past it so that the loop does not read it as an argument of its own.
        const std::string value = argv[++i];
        const std::pair<const char*, std::string*> textOptions[] = {{"--out", &s.outDir},
                                                                    {"--resume", &s.resume},
                                                                    {"--from", &s.from},
                                                                    {"--note", &s.note}};
        bool taken = false;
        for (const auto& [name, field] : textOptions)
            if (arg == name) *field = value, taken = true;
        if (taken) continue;
        if (arg == "--lambda") {
            // Without a colon both ends get the same value. For 1:0.5 the first part is "1" and
            // the second "0.5", so lambda falls from 1 to 0.5 over the run.
            const size_t colon = value.find(':');
            const std::string second = colon == std::string::npos ? value : value.substr(colon + 1);
            if (!Common::read_flag(arg, value.substr(0, colon), 0, 1, s.lambdaStart, error) ||
                !Common::read_flag(arg, second, 0, 1, s.lambdaEnd, error)) {
                // Replaces the text read_flag left, which would speak of one half of the value
                // only.
                error =
                    "--lambda takes one or two values in 0..1, as L or L:L2, not '" + value + "'";
                return false;
            }
            continue;
        }
        if (!read_numeric_setting(arg, value, s, error)) return false;
    }
    if (s.inputs.empty()) {
        error = "no game files given";
        return false;
    }
    if (!s.from.empty() && !s.resume.empty()) {
        error = "--from and --resume both say where to start: give one";
        return false;
    }
    // The note is kept on its own; the rest says how the network was trained.
    for (int i = 1; i < argc; ++i) {
        // From -- on, the arguments are copied as they are, because a file called --note must not
        // be taken for the option.
        if (std::string(argv[i]) == "--") {
            for (; i < argc; ++i) s.command += std::string(" ") + argv[i];
            break;
        }
        // Skips the option here and its text through the loop's own increment. From "--epochs 5
        // --note x games.txt" the command keeps "--epochs 5 games.txt".
        if (std::string(argv[i]) == "--note")
            ++i;
        else
            s.command += std::string(s.command.empty() ? "" : " ") + argv[i];
    }
    return true;
}

// Reading the games and training take hours: a folder that cannot take the results must stop
// the run before that. A missing folder is made; a file made and removed at once proves that
// the folder takes files.
bool prepare_output_folder(const std::string& dir, std::string& error) {
    // create_directories reports no error for a folder that already exists, so the same call
    // serves new and old folders; the second test catches a path that is something other than a
    // folder.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        error = "cannot make the output folder " + dir + (ec ? ": " + ec.message() : "");
        return false;
    }
    // mkstemp writes the name it chose over the X's, so afterwards probe holds the real name that
    // unlink needs. The unique name also keeps the test from touching a file already there.
    std::string probe = dir + "/.orvek-train-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write in the output folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// The steady clock does not jump when the system time is set, so the time limit holds over a long
// run.
double elapsed_minutes(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
}

// Reads the files one after another into the two sets. One unreadable file ends the run, as does
// an empty set: without training positions there is nothing to learn from, and without validation
// positions no best epoch can be chosen.
bool load_samples(const Settings& settings, SampleSet& train, SampleSet& validation) {
    const auto start = std::chrono::steady_clock::now();
    ReadStats stats;
    ExtractOptions extract;
    extract.filters = settings.filters;
    extract.validationEvery = settings.validationEvery;
    extract.threads = settings.threads;
    for (const std::string& path : settings.inputs) {
        std::string text, error;
        if (!read_game_file(path, text, error)) {
            std::cerr << "orvek-train: " << error << std::endl;
            return false;
        }
        ReadStats fileStats;
        extract_samples(text, extract, train, validation, fileStats);
        // Carries the game count on to the next file, so numbering runs through all inputs instead
        // of starting again at each. After a file of 120 games the next one starts 120 higher, and
        // the order of the files therefore matters.
        extract.firstGame += fileStats.games;
        std::cout << path << ": " << fileStats.summary() << std::endl;
        stats.add(fileStats);
    }
    // std::fixed stays set on std::cout from here on, so the precisions set later in the program
    // count decimals, not significant digits.
    std::cout << "total: " << stats.summary() << "\n"
              << train.size() << " training and " << validation.size()
              << " validation positions, read in " << std::fixed << std::setprecision(1)
              << elapsed_minutes(start) * 60 << " s" << std::endl;
    if (train.size() == 0 || validation.size() == 0) {
        std::cerr << "orvek-train: not enough positions to train and validate" << std::endl;
        return false;
    }
    return true;
}

// What run_epochs leaves for main. best is a copy, since the trainer goes on changing the live
// network after the best epoch.
struct Outcome {
    FloatNetwork best;
    double bestLoss = 0;
    int bestEpoch = 0, epochs = 0;
};

// Builds the text stored in the network file. K is taken from the options rather than the
// settings, because there it is the value really used, also when it was fitted.
std::string description(const Settings& settings, const TrainOptions& options,
                        const SampleSet& train, int epoch) {
    std::ostringstream text;
    text << "Orvek network: HalfKP 41024 -> 256x2 -> 32 -> 32 -> 1, " << train.size()
         << " positions, epoch " << epoch << ", K " << std::fixed << std::setprecision(1)
         << options.k << ", lambda " << std::setprecision(2) << settings.lambdaStart << ":"
         << settings.lambdaEnd << "; trained: orvek-train " << settings.command;
    if (!settings.note.empty()) text << "; " << settings.note;
    return text.str();
}

// Trains epoch by epoch, checkpointing each; the network of the best validation loss is
// exported as soon as it is found, so a run cut short still leaves it behind.
bool run_epochs(const Settings& settings, Trainer& trainer, FloatNetwork& net, int epoch,
                const TrainOptions& options, const SampleSet& train, const SampleSet& validation,
                const std::string& networkPath, Outcome& outcome) {
    const std::string checkpoint = settings.outDir + "/checkpoint.bin";
    std::string error;
    // The starting network is the first one to beat. If no epoch improves on it, bestEpoch keeps
    // the starting epoch, which is how main knows that no file has been written yet.
    outcome.best = net;
    outcome.bestLoss = trainer.loss(validation);
    outcome.bestEpoch = epoch;
    std::cout << "epoch " << epoch << " validation loss " << std::setprecision(6)
              << outcome.bestLoss << std::endl;

    // The starting epoch goes into the seed, so a run resumed after epoch 5 does not repeat the
    // shuffles that the run from epoch 0 began with.
    std::mt19937_64 rng(settings.seed + uint64_t(epoch) * 7919);
    const auto start = std::chrono::steady_clock::now();
    // epoch counts from the very first run, done only the epochs of this one. A checkpoint already
    // at or past the requested number skips the loop, and the starting network becomes the result.
    for (int done = 0; epoch < settings.epochs; ++done) {
        // Runs from 0 in the first epoch to exactly 1 in the last. With 21 epochs and lambda
        // 1:0.5, epoch 10 has progress 0.5 and lambda 0.75. A single epoch would divide by zero,
        // so it uses the starting lambda.
        const float progress = settings.epochs > 1 ? float(epoch) / float(settings.epochs - 1) : 0;
        trainer.set_lambda(settings.lambdaStart +
                           (settings.lambdaEnd - settings.lambdaStart) * progress);
        // Computed from the epoch number instead of multiplied up as the loop goes, so a resumed
        // run finds its place: with the defaults, epoch 10 uses 1e-3 * 0.99^10, about 9.04e-4.
        trainer.set_learning_rate(settings.learningRate * std::pow(settings.decay, float(epoch)));
        const EpochReport report = trainer.train_epoch(train, rng, settings.epochSize);
        ++epoch;
        const double validationLoss = trainer.loss(validation);
        std::cout << "epoch " << epoch << " lambda " << std::setprecision(3) << trainer.lambda()
                  << " lr " << std::setprecision(6) << trainer.learning_rate() << " train loss "
                  << report.trainLoss << " validation loss " << validationLoss << " ("
                  << std::setprecision(0) << report.positionsPerSecond << " positions/s, "
                  << report.positionsPerSecond / settings.threads << " per thread)" << std::endl;
        // Strictly smaller, so a tie keeps the earlier network, and a loss that is not a number
        // never replaces the best one.
        if (validationLoss < outcome.bestLoss) {
            outcome.bestLoss = validationLoss;
            outcome.bestEpoch = epoch;
            outcome.best = net;
            // The trainer works on net itself, so net already holds this epoch's weights. A
            // failure here ends the run because the network is its result, whereas a failed
            // checkpoint below is reported and training goes on.
            if (!write_network_file(networkPath, net, description(settings, options, train, epoch),
                                    error)) {
                std::cerr << "orvek-train: " << error << std::endl;
                return false;
            }
        }
        if (!trainer.save_checkpoint(checkpoint, epoch, error))
            std::cerr << "orvek-train: " << error << std::endl;

        // The average covers validation and file writing too. Three epochs in 30 minutes make 10
        // each, so under a limit of 35 the fourth is not started. The test comes after an epoch,
        // so at least one is trained however small the limit.
        const double perEpoch = elapsed_minutes(start) / (done + 1);
        if (settings.minutes > 0 && elapsed_minutes(start) + perEpoch > settings.minutes) {
            std::cout << "stopping: the next epoch would end past " << settings.minutes
                      << " minutes" << std::endl;
            break;
        }
    }
    outcome.epochs = epoch;
    return true;
}

// Confirms that the file on disk gives nearly the float model's values when the engine evaluates
// it. It must run after the best network has been written, as it compares that file with
// outcome.best and not with the last epoch's weights.
bool check(const Settings& settings, const Outcome& outcome, const std::string& networkPath,
           const SampleSet& validation) {
    const ExportCheck check = check_export(outcome.best, networkPath, validation.fens);
    if (!check.error.empty()) {
        std::cerr << "orvek-train: export check failed: " << check.error << std::endl;
        return false;
    }
    std::cout << "export check on " << check.positions
              << " validation positions: engine against float model, largest difference "
              << std::setprecision(1) << check.largestDifference << ", mean "
              << std::setprecision(2) << check.meanDifference << " internal units (mean value "
              << std::setprecision(1) << check.meanMagnitude << ")" << std::endl;
    // The limit grows with the size of the values: at 0.1 and a mean value of 200 units, a mean
    // difference up to 20 is accepted.
    if (check.meanDifference > settings.maxRelativeDifference * check.meanMagnitude) {
        std::cerr << "orvek-train: export check failed: the mean difference is above "
                  << settings.maxRelativeDifference << " of the mean value" << std::endl;
        return false;
    }
    return true;
}

} // namespace

// Exits with 2 for bad arguments, 1 for a run that failed or whose export check failed, and 0
// otherwise.
int main(int argc, char* argv[]) {
    Settings settings;
    std::string error;
    if (!parse_settings(argc, argv, settings, error)) {
        std::cerr << "orvek-train: " << error << "\n" << Usage;
        return 2;
    }

    if (!prepare_output_folder(settings.outDir, error)) {
        std::cerr << "orvek-train: " << error << std::endl;
        return 1;
    }

    // One-time set-up of the board code, done before the games are read and before the export
    // check builds its positions.
    PSQT::init();
    Bitboards::init();
    Position::init();

    SampleSet train, validation;
    if (!load_samples(settings, train, validation)) return 1;

    TrainOptions options;
    // K is not kept in a checkpoint: a resumed run fits it again on the games it is given unless
    // --k is set.
    options.k = settings.k > 0 ? settings.k : fit_k(train);
    options.batchSize = settings.batchSize;
    options.learningRate = settings.learningRate;
    options.rowDecay = settings.rowDecay;
    options.mirror = settings.mirror;
    options.threads = settings.threads;
    // run_epochs measures the starting loss before it first calls set_lambda, so the value must
    // already be in the options.
    options.lambda = settings.lambdaStart;
    std::cout << "K = " << std::setprecision(1) << options.k << " internal units"
              << (settings.k > 0 ? "" : " (fitted)") << std::endl;

    FloatNetwork net;
    // A random start is always made first; a network file then replaces it as a whole.
    net.init_random(settings.seed);
    if (!settings.from.empty()) {
        std::string fromDescription;
        if (!read_network_file(settings.from, net, fromDescription, error)) {
            std::cerr << "orvek-train: " << error << std::endl;
            return 1;
        }
        std::cout << "starting from " << settings.from << " (" << fromDescription << ")"
                  << std::endl;
    }
    // The constructor copies the dense weights out of net, so --from has to be read before this,
    // while a checkpoint is loaded afterwards because it also fills the trainer's own state.
    Trainer trainer(net, options);
    int epoch = 0;
    if (!settings.resume.empty()) {
        if (!trainer.load_checkpoint(settings.resume, epoch, error)) {
            std::cerr << "orvek-train: " << error << std::endl;
            return 1;
        }
        std::cout << "resumed after epoch " << epoch << std::endl;
    }

    const std::string networkPath = settings.outDir + "/network.nnue";
    Outcome outcome;
    if (!run_epochs(settings, trainer, net, epoch, options, train, validation, networkPath,
                    outcome))
        return 1;
    // run_epochs got epoch by value, so here it is still the starting epoch. Equality means
    // nothing improved on the starting network, which is now written so that the check below finds
    // the file matching outcome.best.
    if (outcome.bestEpoch == epoch &&
        !write_network_file(networkPath, outcome.best, description(settings, options, train, epoch),
                            error)) {
        std::cerr << "orvek-train: " << error << std::endl;
        return 1;
    }
    std::cout << "best validation loss " << std::setprecision(6) << outcome.bestLoss << " at epoch "
              << outcome.bestEpoch << " of " << outcome.epochs << "; wrote " << networkPath
              << std::endl;
    return check(settings, outcome, networkPath, validation) ? 0 : 1;
}
