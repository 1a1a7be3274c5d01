#pragma once

// The professional-output driver interface: the calls, records and codes of the
// published ASIO driver model, as a plain C++ interface so that drivers for
// this platform (JACK, test fakes) can sit behind the same host.

#include <cstdint>

namespace sorvane_asio {

using ASIOBool = int32_t;
using ASIOError = int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = int32_t;

enum : ASIOBool { kAsioFalse = 0, kAsioTrue = 1 };

enum : ASIOError {
    kAsioOk = 0,
    kAsioSuccess = 0x3F4847A0,
    kAsioNotPresent = -1000,
    kAsioHwMalfunction = -999,
    kAsioInvalidParameter = -998,
    kAsioInvalidMode = -997,
    kAsioSpNotAdvancing = -996,
    kAsioNoClock = -995,
    kAsioNoMemory = -994,
};

inline bool asioOk(ASIOError e) { return e == kAsioOk || e == kAsioSuccess; }

enum : ASIOSampleType {
    kAsioInt16Msb = 0,
    kAsioInt24Msb = 1,
    kAsioInt32Msb = 2,
    kAsioFloat32Msb = 3,
    kAsioInt16Lsb = 16,
    kAsioInt24Lsb = 17,
    kAsioInt32Lsb = 18,
    kAsioFloat32Lsb = 19,
};

// asioMessage selectors.
enum : int32_t {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
};

struct ASIOChannelInfo {
    int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo {
    ASIOBool isInput;
    int32_t channelNum;
    void* buffers[2]; // the two halves of the double buffer, owned by the driver
};

// Timing record; the host only hands the pointer back.
struct ASIOTime {
    unsigned char opaque[252];
};

// Called by the driver, on its own thread for the two buffer switches.
struct ASIOCallbacks {
    void (*bufferSwitch)(int32_t index, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, int32_t index, ASIOBool directProcess);
};

// One loaded driver. Created by the registry; release() ends its life (the
// object may delete itself there), so it is never deleted by the host.
class AsioDriver {
public:
    virtual ASIOBool init(void* sysHandle) = 0;
    // Writes a NUL-terminated text of at most 124 bytes.
    virtual void getErrorMessage(char* string) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) = 0;
    virtual ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                    int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual void release() = 0;

protected:
    virtual ~AsioDriver() = default;
};

} // namespace sorvane_asio
