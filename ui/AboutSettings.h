// What the About window tells about the program and where its two links
// lead. Kept together so that changing an address or the author line is a
// change of this file only.
#pragma once

namespace tovrane::about {

inline constexpr char kHomePage[] = "https://tovrane.example.org/";
inline constexpr char kEmail[] = "tovrane@example.org";
inline constexpr char kAuthorLine[] = "Written by the Tovrane authors";

}  // namespace tovrane::about
