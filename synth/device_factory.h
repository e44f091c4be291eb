// Creates the device of a channel from its type byte. The built-in factory
// knows every device type this build implements; tests and tools may build
// their own factory (for example with small probe devices).
#pragma once

#include <functional>
#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/song_format.h"

namespace korvo {

using DeviceMaker =
    std::function<std::unique_ptr<Device>(const ChannelRecord& record, SynthContext& context)>;

class DeviceFactory {
public:
    // Registers (or replaces) the maker of a device type 1 ... 25.
    void set(int type, DeviceMaker maker);
    bool supports(int type) const;
    // The device for `record`, or null when the type has no maker (or the
    // maker could not build it).
    std::unique_ptr<Device> create(const ChannelRecord& record, SynthContext& context) const;

private:
    DeviceMaker makers_[kDeviceTypeCount];
};

// Every device type implemented in this build.
const DeviceFactory& builtinDevices();

}  // namespace korvo
