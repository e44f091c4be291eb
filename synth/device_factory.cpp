// The built-in device factory. Each device family declares a maker function
// in its own header (std::unique_ptr<Device> makeX(const ChannelRecord&,
// SynthContext&)) and adds one line per type to kBuiltinMakers below; a type
// without an entry is refused by the song parser.
#include "synth/device_factory.h"

#include "synth/delay_effects.h"
#include "synth/drum_sampler.h"
#include "synth/drum_synth.h"
#include "synth/filter_effects.h"
#include "synth/glitch_effect.h"
#include "synth/grain_samplers.h"
#include "synth/mono_synth.h"
#include "synth/super_synth.h"
#include "synth/wave_synth.h"

namespace korvo {

namespace {

struct BuiltinMaker {
    int type;
    std::unique_ptr<Device> (*make)(const ChannelRecord&, SynthContext&);
};

// One entry per implemented device type.
constexpr BuiltinMaker kBuiltinMakers[] = {
    {1, makeDrumSynth},    {2, makeClipper},           {3, makeMonoSynth},   {4, makeFilterEffect},
    {5, makeStereoDelay},  {6, makeSaturator},         {7, makeWaveSynth},   {8, makeFlanger},
    {9, makeEqualizer},    {15, makeWavefolder},       {16, makeCombReverb}, {17, makeBlitSynth},
    {18, makeDrumSampler}, {19, makeGlitchEffect},     {20, makeSuperSynth}, {21, makeGrainSampler},
    {22, makeReverb},      {23, makeBankGrainSampler}, {24, makeChorus},     {25, makeDampedComb},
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
