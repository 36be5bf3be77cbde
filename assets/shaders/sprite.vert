#version 330 core
// One sprite instance is six vertices: triangles (0, 1, 2) and (3, 2, 1) of the
// unit square's corners, scaled, rotated about the top-left corner and moved.

layout(location = 0) in vec4 aPositionRotation;  // x, y, z, rotation
layout(location = 1) in vec2 aScale;             // width, height
layout(location = 2) in uvec2 aFlagsMode;        // flags, mode word
layout(location = 3) in vec4 aTexRect;           // u, v, width, height
layout(location = 4) in vec4 aColor;

uniform mat4 uWorld;
uniform mat4 uUi;

out vec2 vTexCoord;
out vec4 vColor;
flat out uint vMode;
out vec2 vLocal;
flat out vec2 vSize;

const int kCorner[6] = int[6](0, 1, 2, 3, 2, 1);

void main() {
  int k = kCorner[gl_VertexID % 6];
  vec2 corner = vec2(float(k & 1), float(k >> 1));
  uint flags = aFlagsMode.x;

  vec2 uv = aTexRect.xy + corner * aTexRect.zw;
  if ((flags & 1u) != 0u) uv.x = (aTexRect.x + aTexRect.z) - (uv.x - aTexRect.x);
  if ((flags & 2u) != 0u) uv.y = (aTexRect.y + aTexRect.w) - (uv.y - aTexRect.y);

  vec2 p = corner * aScale;
  float r = aPositionRotation.w;
  float c = cos(r);
  float s = sin(r);
  vec2 rotated = vec2(c * p.x - s * p.y, s * p.x + c * p.y) + aPositionRotation.xy;

  mat4 m = (flags & 4u) != 0u ? uUi : uWorld;
  gl_Position = m * vec4(rotated, aPositionRotation.z, 1.0);

  vTexCoord = uv;
  vColor = aColor;
  vMode = aFlagsMode.y;
  vLocal = p;
  vSize = aScale;
}
