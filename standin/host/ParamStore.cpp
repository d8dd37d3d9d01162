// Parameter definitions, static and animated values.
#include "standin/host/ParamStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace udn::standin {
namespace {

// Holds the plug-in's parameters: add copies a definition and its strings into a slot, the setters
// change the stored value or attach a curve, and valueAt evaluates the curve into a copy, leaving
// the static value as it was. The public methods share one mutex, so they can be called from
// several threads. A bad index makes add return an error code, while the other methods that take
// an index throw std::out_of_range through at(), for negative numbers too. Angles and points are
// stored as 16.16 fixed point, rounded to nearest: 1.5 becomes 98304.
PF_Fixed toFixed(double value)
{
    return static_cast<PF_Fixed>(std::lround(value * 65536.0));
}

}  // namespace

ScalarCurve linearKeys(std::vector<std::pair<double, double>> keys)
{
    if (keys.empty()) {
        throw std::invalid_argument("linearKeys needs at least one key");
    }
    // Pairs sort by time and then by value, so keys sharing a time end up in order of value.
    std::sort(keys.begin(), keys.end());
    // The keys are captured by copy, so the curve does not depend on the caller's vector.
    return [keys](double t) {
        if (t <= keys.front().first) {
            return keys.front().second;
        }
        for (std::size_t i = 1; i < keys.size(); ++i) {
            // The first key at or after t ends the segment, and t lies strictly after the key
            // before it, so t1 - t0 is never zero even with duplicate times. Keys (0, 10) and (2,
            // 30) at t = 1 give 10 + 20 * 1 / 2 = 20.
            if (t <= keys[i].first) {
                const auto& [t0, v0] = keys[i - 1];
                const auto& [t1, v1] = keys[i];
                return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
            }
        }
        return keys.back().second;
    };
}

ParamStore::ParamStore()
{
    // Definitions point into their slots' strings, so the slots must never move.
    slots_.reserve(CAPACITY);
    Slot input;
    input.def.param_type = PF_Param_LAYER;
    slots_.push_back(input);
}

PF_Err ParamStore::add(A_long index, const PF_ParamDef& def)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Parameters can only be appended: with just the input layer stored, -1 and 1 are accepted, 0
    // and 2 refused.
    if (index != -1 && index != static_cast<A_long>(slots_.size())) {
        return PF_Err_INVALID_INDEX;
    }
    // The input layer counts towards CAPACITY, which leaves 25 places for the plug-in. Growing
    // past the reserved size would move the slots and could leave string pointers dangling.
    if (static_cast<A_long>(slots_.size()) >= CAPACITY) {
        return PF_Err_INVALID_INDEX;
    }
    Slot slot;
    slot.def = def;
    if (def.param_type == PF_Param_POPUP && def.u.pd.u.namesptr != nullptr) {
        slot.names = def.u.pd.u.namesptr;
    } else if (def.param_type == PF_Param_CHECKBOX && def.u.bd.u.nameptr != nullptr) {
        slot.names = def.u.bd.u.nameptr;
    }
    slots_.push_back(std::move(slot));
    // Must follow push_back: moving a short string can change the address of its characters, so a
    // pointer taken from the local slot could dangle.
    repoint(slots_.back());
    // Copied after repoint so that its pointers lead to the stored strings. Later value changes do
    // not reach this copy.
    added_.push_back(slots_.back().def);
    return PF_Err_NONE;
}

void ParamStore::repoint(Slot& slot)
{
    if (slot.def.param_type == PF_Param_POPUP) {
        slot.def.u.pd.u.namesptr = slot.names.c_str();
    } else if (slot.def.param_type == PF_Param_CHECKBOX) {
        slot.def.u.bd.u.nameptr = slot.names.c_str();
    }
}

A_long ParamStore::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<A_long>(slots_.size());
}

PF_ParamDef ParamStore::definition(A_long index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The returned copy still points at the slot's strings, so those pointers last only as long as
    // the store.
    return slots_.at(static_cast<std::size_t>(index)).def;
}

std::vector<PF_ParamDef> ParamStore::added() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return added_;
}

std::string ParamStore::popupChoices(A_long index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.at(static_cast<std::size_t>(index)).names;
}

void ParamStore::writeScalar(PF_ParamDef& def, double value)
{
    // Integer types drop the fraction, so 2.9 becomes 2, and an angle of 45 is stored as 2949120.
    // Layers and points end in the exception.
    switch (def.param_type) {
        case PF_Param_POPUP:
            def.u.pd.value = static_cast<A_long>(value);
            break;
        case PF_Param_SLIDER:
            def.u.sd.value = static_cast<A_long>(value);
            break;
        case PF_Param_FLOAT_SLIDER:
            def.u.fs_d.value = value;
            break;
        case PF_Param_ANGLE:
            def.u.ad.value = toFixed(value);
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.value = value != 0.0 ? 1 : 0;
            break;
        default:
            throw std::invalid_argument("parameter type has no scalar value");
    }
}

void ParamStore::setValue(A_long index, double value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_.at(static_cast<std::size_t>(index));
    // Written before the curve is cleared, so a type that throws leaves the slot unchanged.
    writeScalar(slot.def, value);
    slot.curve = nullptr;
}

void ParamStore::setPoint(A_long index, double x, double y)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_.at(static_cast<std::size_t>(index));
    if (slot.def.param_type != PF_Param_POINT) {
        throw std::invalid_argument("not a point parameter");
    }
    slot.def.u.td.x_value = toFixed(x);
    slot.def.u.td.y_value = toFixed(y);
    slot.pointCurve = nullptr;
}

void ParamStore::animate(A_long index, ScalarCurve curve)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_.at(static_cast<std::size_t>(index));
    // The check runs on a copy because writeScalar would otherwise overwrite the static value with
    // 0.
    PF_ParamDef probe = slot.def;
    writeScalar(probe, 0.0);  // rejects types without a scalar value now rather than at checkout
    slot.curve = std::move(curve);
}

void ParamStore::animatePoint(A_long index, PointCurve curve)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_.at(static_cast<std::size_t>(index));
    if (slot.def.param_type != PF_Param_POINT) {
        throw std::invalid_argument("not a point parameter");
    }
    slot.pointCurve = std::move(curve);
}

PF_ParamDef ParamStore::valueAt(A_long index, double seconds) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot& slot = slots_.at(static_cast<std::size_t>(index));
    PF_ParamDef def = slot.def;
    if (slot.curve) {
        // Runs with the mutex held, so a curve must not call back into this store. An empty curve
        // is skipped and the static value stands.
        writeScalar(def, slot.curve(seconds));
    }
    if (slot.pointCurve) {
        const auto [x, y] = slot.pointCurve(seconds);
        def.u.td.x_value = toFixed(x);
        def.u.td.y_value = toFixed(y);
    }
    return def;
}

void ParamStore::setUiFlags(A_long index, A_long uiFlags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.at(static_cast<std::size_t>(index)).def.ui_flags = uiFlags;
}

}  // namespace udn::standin
