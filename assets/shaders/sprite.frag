#version 330 core
// Shades a sprite by its mode: textured, flat, rounded rectangle (or its ring),
// or soft-edged rectangle.

in vec2 vTexCoord;
in vec4 vColor;
flat in uint vMode;
in vec2 vLocal;
flat in vec2 vSize;

uniform sampler2D uTexture;

out vec4 fragColor;

float roundedBoxDistance(vec2 q, vec2 inner, float radius) {
  vec2 d0 = abs(q) - inner + vec2(radius);
  return min(max(d0.x, d0.y), 0.0) + length(max(d0, vec2(0.0))) - radius;
}

void main() {
  uint mode = vMode & 15u;
  float radius = float((vMode >> 4) & 255u);
  float param = float((vMode >> 12) & 255u);
  vec2 half_ = vSize * 0.5;
  vec2 q = vLocal - half_;

  if (mode == 1u) {
    fragColor = vColor;
  } else if (mode == 0u) {
    fragColor = vColor * texture(uTexture, vTexCoord);
  } else if (mode == 2u) {
    float d = roundedBoxDistance(q, half_, radius);
    if (param > 0.0) d = abs(d + param * 0.5) - param * 0.5;
    float w = fwidth(d);
    fragColor = vec4(vColor.rgb, vColor.a * (1.0 - smoothstep(-w * 0.5, w * 0.5, d)));
  } else {
    float s = max(param, 1.0);
    float d = roundedBoxDistance(q, max(half_ - vec2(s), vec2(0.0)), radius);
    fragColor = vec4(vColor.rgb, vColor.a * (1.0 - smoothstep(0.0, s, d)));
  }
}
