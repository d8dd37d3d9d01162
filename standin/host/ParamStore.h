// The stand-in's parameters: the definitions the plug-in added, their values, and values that change over
// time. Index 0 is the input layer, which the host provides itself.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/interface/Host.h"

namespace udn::standin {

// A value as a function of time in seconds: the stand-in's keyframes.
using ScalarCurve = std::function<double(double seconds)>;
using PointCurve = std::function<std::pair<double, double>(double seconds)>;

// Straight lines between (seconds, value) keys, held before the first and after the last.
ScalarCurve linearKeys(std::vector<std::pair<double, double>> keys);

// Thread-safe: parameters are checked out from whichever thread the plug-in runs a command on.
class ParamStore {
public:
    static constexpr A_long CAPACITY = 26;

    ParamStore();

    // add_param with index -1: appends after the last parameter. Copies the choice and label strings so the
    // definitions stay readable whatever the plug-in does with its own memory.
    PF_Err add(A_long index, const PF_ParamDef& def);

    A_long count() const;

    // The definition as added, with the current static value and UI flags.
    PF_ParamDef definition(A_long index) const;
    // Every definition the plug-in added, in order, exactly as it passed them (strings repointed to copies).
    std::vector<PF_ParamDef> added() const;
    std::string popupChoices(A_long index) const;

    // Static values, by the parameter's type: popups and integer sliders take the integer part, angles
    // degrees, checkboxes non-zero for on, points layer-ds pixels (stored as 16.16).
    void setValue(A_long index, double value);
    void setPoint(A_long index, double x, double y);
    void animate(A_long index, ScalarCurve curve);
    void animatePoint(A_long index, PointCurve curve);

    // The definition with its value at the given time.
    PF_ParamDef valueAt(A_long index, double seconds) const;

    void setUiFlags(A_long index, A_long uiFlags);

private:
    struct Slot {
        PF_ParamDef def{};
        std::string names;  // popup choices or checkbox label, owned here
        ScalarCurve curve;
        PointCurve pointCurve;
    };
    static void writeScalar(PF_ParamDef& def, double value);
    void repoint(Slot& slot);

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<PF_ParamDef> added_;
};

}  // namespace udn::standin
