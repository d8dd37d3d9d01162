// Splitting a sequence between the tasks of a farm job.
#include "renderer/sequence/FrameChunk.h"

#include <cerrno>
#include <cstdlib>

#include "platform/Platform.h"
#include "renderer/RenderErrors.h"

namespace udn::render {
namespace {

// A whole number of plain digits, at most 18 of them so that sums and products below stay in 64 bits.
std::optional<long long> wholeNumber(const std::string& text)
{
    // The empty test is needed because the loop below would accept a text without characters.
    // Signs fail the digit test, so a result is never negative; leading zeros count towards the
    // 18.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Throws both for an unset and for a malformed variable, so callers must test an optional variable
// themselves before asking for its number.
long long slurmNumber(const Environment& environment, const char* name)
{
    const std::optional<std::string> text = environment(name);
    const std::optional<long long> n = text ? wholeNumber(*text) : std::nullopt;
    if (!n) {
        throw UsageError(std::string(name) + (text ? ": '" + *text + "' is not a whole number" : " is not set") +
                         " (a Slurm job array sets it; or give --chunk K/N)");
    }
    return *n;
}

}  // namespace

Chunk parseChunk(const std::string& option, const std::string& text)
{
    const std::size_t slash = text.find('/');
    const std::optional<long long> k = slash == std::string::npos ? std::nullopt : wholeNumber(text.substr(0, slash));
    // Everything after the first slash has to be digits, so "1/2/3" fails here on its second
    // slash.
    const std::optional<long long> n = slash == std::string::npos ? std::nullopt : wholeNumber(text.substr(slash + 1));
    if (!k || !n) {
        throw UsageError(option + ": '" + text + "' is not of the form K/N");
    }
    if (*n < 1 || *k < 1 || *k > *n) {
        throw UsageError(option + ": '" + text + "' is not a chunk from 1/N to N/N with N at least 1");
    }
    return {*k, *n};
}

// Nothing is returned only when the task id is unset; variables that contradict each other throw,
// as a wrong share would render the wrong frames. With MIN 10, MAX 25, STEP 5 and ID 20 the result
// is chunk 3 of 4.
std::optional<Chunk> chunkFromSlurm(const Environment& environment)
{
    if (!environment("SLURM_ARRAY_TASK_ID")) {
        return std::nullopt;
    }
    const long long id = slurmNumber(environment, "SLURM_ARRAY_TASK_ID");
    const long long min = slurmNumber(environment, "SLURM_ARRAY_TASK_MIN");
    const long long step = environment("SLURM_ARRAY_TASK_STEP") ? slurmNumber(environment, "SLURM_ARRAY_TASK_STEP") : 1;
    const bool haveMax = environment("SLURM_ARRAY_TASK_MAX").has_value();
    const bool haveCount = environment("SLURM_ARRAY_TASK_COUNT").has_value();
    if (!haveMax && !haveCount) {
        throw UsageError("SLURM_ARRAY_TASK_ID is set without SLURM_ARRAY_TASK_MAX or SLURM_ARRAY_TASK_COUNT "
                         "(give --chunk K/N)");
    }
    // step < 1 has to be tested first: it keeps the remainder from dividing by zero.
    if (step < 1 || id < min || (id - min) % step != 0) {
        throw UsageError("SLURM_ARRAY_TASK_ID " + std::to_string(id) + " is not one of the array's ids from " +
                         std::to_string(min) + " in steps of " + std::to_string(step) + " (give --chunk K/N)");
    }
    long long count = 0;
    if (haveMax) {
        const long long max = slurmNumber(environment, "SLURM_ARRAY_TASK_MAX");
        if (max < id || (max - min) % step != 0) {
            throw UsageError("SLURM_ARRAY_TASK_MAX " + std::to_string(max) + " does not end the array's ids from " +
                             std::to_string(min) + " in steps of " + std::to_string(step) + " (give --chunk K/N)");
        }
        // Both ends count: ids 10 to 25 in steps of 5 give 15 / 5 + 1 = 4.
        count = (max - min) / step + 1;
    }
    if (haveCount) {
        const long long given = slurmNumber(environment, "SLURM_ARRAY_TASK_COUNT");
        // An array such as 1,5,6 has MIN 1, MAX 6 and COUNT 3: its ids are not evenly spaced, and a task
        // cannot tell which share is its own.
        if (count != 0 && given != count) {
            throw UsageError("the Slurm array's ids are not evenly spaced (SLURM_ARRAY_TASK_COUNT " +
                             std::to_string(given) + ", ids " + std::to_string(min) + " to " +
                             std::to_string(min + (count - 1) * step) + "); give --chunk K/N");
        }
        // Without MAX, count was still 0, the comparison was skipped, and COUNT alone decides.
        count = given;
    }
    const long long index = (id - min) / step + 1;
    // Matters when only COUNT is known, including a COUNT of 0; with MAX, the check max >= id
    // already ensures it.
    if (count < index) {
        throw UsageError("SLURM_ARRAY_TASK_COUNT " + std::to_string(count) + " is smaller than task " +
                         std::to_string(index) + " of the array (give --chunk K/N)");
    }
    return Chunk{index, count};
}

std::optional<std::string> processEnvironment(const char* name)
{
    std::string value;
    if (!readEnvironment(name, value)) {
        return std::nullopt;
    }
    return value;
}

// Needs count of at least 1 and index from 1 to count, as parseChunk and chunkFromSlurm ensure.
// Frames 1 to 10 in 3 chunks have base 3 and longer 1, giving 1-4, 5-7 and 8-10: no gap and no
// overlap.
FrameRange chunkFrames(long long first, long long last, const Chunk& chunk)
{
    const long long frames = last - first + 1;
    const long long base = frames / chunk.count;
    const long long longer = frames % chunk.count;  // chunks 1 to `longer` take one frame more
    const long long k = chunk.index - 1;
    // Each earlier chunk took base frames, and the smaller of k and longer says how many of them
    // took one more.
    const long long start = first + k * base + (k < longer ? k : longer);
    // With more chunks than frames, the surplus chunks get an end one below their start: frames 1
    // to 2 in 3 chunks give chunk 3 the range 3 to 2. Callers must read that as empty.
    return {start, start + base + (k < longer ? 1 : 0) - 1};
}

}  // namespace udn::render
