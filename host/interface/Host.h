// Everything the plug-in declares of the host's interface, in one include.
#pragma once

#include "host/interface/HostCommands.h"
#include "host/interface/HostEntry.h"
#include "host/interface/HostGpu.h"
#include "host/interface/HostInData.h"
#include "host/interface/HostIterate.h"
#include "host/interface/HostParams.h"
#include "host/interface/HostRect.h"
#include "host/interface/HostSmartRender.h"
#include "host/interface/HostTypes.h"
#include "host/interface/HostWorld.h"
