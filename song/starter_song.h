// The starter song of `korvo-song new`: drums, bass, pad and lead with an
// echo and a hall, eight bars played twice, commented for editing.
#pragma once

#include <string_view>

namespace korvo::song {

std::string_view starterSong();

}  // namespace korvo::song
