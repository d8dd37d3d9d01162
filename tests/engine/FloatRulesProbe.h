// Engine entry points compiled for a processor with fused multiply-add (FloatRulesProbe.cpp), to show that
// the project's float rules keep every multiplication and addition separately rounded there too. Call them
// only once the processor is known to have that instruction set.
#pragma once

#include "engine/UDNTypes.h"

namespace udn_test {

float startLineDistanceOnFmaTarget(float rx, float ry, float falX, float falY);
float sinCycleOnFmaTarget(float f);
void computeRowOnFmaTarget(const UDNFrame* frame, const udn_f4* src, int y, udn_f4* row);

}  // namespace udn_test
