// Everything the alternative layer declares, in one include.
#pragma once

#include "HostCommands.h"
#include "HostEntry.h"
#include "HostGpu.h"
#include "HostInData.h"
#include "HostIterate.h"
#include "HostParams.h"
#include "HostRect.h"
#include "HostSmartRender.h"
#include "HostTypes.h"
#include "HostWorld.h"
