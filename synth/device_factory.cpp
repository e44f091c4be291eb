// The built-in device factory. Each device family declares a maker function
// in its own header (std::unique_ptr<Device> makeX(const ChannelRecord&,
// SynthContext&)) and adds one line per type to kBuiltinMakers below; a type
// without an entry is refused by the song parser.
#include "synth/device_factory.h"

namespace korvo {

namespace {

struct BuiltinMaker {
    int type;
    std::unique_ptr<Device> (*make)(const ChannelRecord&, SynthContext&);
};

// One entry per implemented device type.
constexpr BuiltinMaker kBuiltinMakers[] = {
    {0, nullptr},  // placeholder: keeps the table non-empty until devices register
};

}  // namespace

void DeviceFactory::set(int type, DeviceMaker maker)
{
    if (type > 0 && type < kDeviceTypeCount && deviceType(type).exists())
        makers_[type] = std::move(maker);
}

bool DeviceFactory::supports(int type) const
{
    return type > 0 && type < kDeviceTypeCount && static_cast<bool>(makers_[type]);
}

std::unique_ptr<Device> DeviceFactory::create(const ChannelRecord& record,
                                              SynthContext& context) const
{
    if (!supports(record.type)) return nullptr;
    return makers_[record.type](record, context);
}

const DeviceFactory& builtinDevices()
{
    static const DeviceFactory factory = [] {
        DeviceFactory f;
        for (const BuiltinMaker& entry : kBuiltinMakers)
            if (entry.make != nullptr) f.set(entry.type, entry.make);
        return f;
    }();
    return factory;
}

}  // namespace korvo
