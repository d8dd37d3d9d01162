// The host's suites as the plug-in uses them, fetched once per host and never changed afterwards, and small
// readers of properties that answer a fallback where a host leaves a property out or a suite has no function.
#pragma once

#include <string>

#include "ofx/interface/OfxCore.h"
#include "ofx/interface/OfxImageEffect.h"
#include "ofx/interface/OfxParam.h"

namespace udn {

struct OfxSuites {
    const OfxPropertySuiteV1* props = nullptr;
    const OfxImageEffectSuiteV1* effects = nullptr;
    const OfxParameterSuiteV1* params = nullptr;
    const OfxMultiThreadSuiteV1* threads = nullptr;  // optional
    const OfxMessageSuiteV2* messages = nullptr;      // optional
    int messageVersion = 0;                           // 2 when setPersistentMessage may be called
};

// Keeps the host the plug-in was given (setHost); null forgets it.
void setOfxHost(OfxHost* host);

// The suites of the current host, fetched on the first call for that host; null when there is no host or it
// lacks the property, image effect or parameter suite, without which nothing can be done.
const OfxSuites* ofxSuites();

// Property readers: false (and the output untouched) when the set, the suite's function or the property is
// missing or the host answers an error.
bool getInt(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, int& value);
bool getDouble(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, double& value);
bool getString(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, std::string& value);
bool getPointer(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, void*& value);
bool getRectI(const OfxSuites& s, OfxPropertySetHandle set, const char* name, OfxRectI& value);
bool getRectD(const OfxSuites& s, OfxPropertySetHandle set, const char* name, OfxRectD& value);
bool getPointD(const OfxSuites& s, OfxPropertySetHandle set, const char* name, OfxPointD& value);

// Property writers: the host's status, kOfxStatErrMissingHostFeature without the function or the set.
OfxStatus setInt(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, int value);
OfxStatus setDouble(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, double value);
OfxStatus setString(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, const char* value);

// One line to the host's messages: the effect's persistent error where the host has one, else an error message;
// nothing without the suite. clearError takes a persistent one back after a render that succeeded.
void reportError(const OfxSuites& s, OfxImageEffectHandle effect, const char* text);
void clearError(const OfxSuites& s, OfxImageEffectHandle effect);

}  // namespace udn
