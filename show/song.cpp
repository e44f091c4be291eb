#include "show/song.h"

namespace korvo {

std::span<const std::uint8_t> builtInSong()
{
    return {};
}

}  // namespace korvo
