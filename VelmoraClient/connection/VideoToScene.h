#pragma once
// The scene point under a point of the video, asked of the server.

namespace velmora {

class TCommandHandler;

// Command 0/73: asks the server for the scene point under the video point (x, y), each
// truncated toward zero. True with X, Y, Z and W set when the server found one; false when the
// reply holds no status byte. Throws for a failed command and for the status "no point".
bool TransformVideoToScene(TCommandHandler& commands, float x, float y, float& X, float& Y, float& Z,
                           float& W);

}  // namespace velmora
