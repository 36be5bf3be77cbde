/*
 * Draws the batches and scissor groups of a FrameBuilder with one instanced sprite program and
 * manages the textures they sample. drawFrame asks the damage tracker what to paint: a whole frame
 * goes through one buffer per batch, uploaded when its hash changes, while a partial frame goes
 * through drawParts, which copies the instances it needs into one shared buffer. Texture changes
 * invalidate the tracker, since equal instances may then look different. Blending and depth state
 * are set once at creation and relied on by later frames, so the same context must stay current
 * and keep that state.
 */
#include "rendering/gl_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "embedded/assets.h"
#include "log/log.h"

namespace rendering {
namespace {

constexpr auto kLog = logging::scoped(logging::Scope::render);
constexpr GLsizeiptr kBatchBytes = static_cast<GLsizeiptr>(Batch::kCapacity * sizeof(SpriteData));
// Room for 64 instances, the same first step a batch's own storage takes.
constexpr GLsizeiptr kInitialBufferBytes = 64 * static_cast<GLsizeiptr>(sizeof(SpriteData));

// The info log of a shader or program ("Unknown" when empty), without its
// terminating NUL and trailing line feeds.
template <class GetParameter, class GetLog>
std::string infoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
  GLint length = 0;
  getParameter(object, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminating NUL, so the string has room for it and the loop
  // below strips it.
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) getLog(object, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text.empty() ? "Unknown" : text;
}

// A plain tally that orders no other memory, so relaxed access is enough.
std::atomic<std::uint64_t> gShadersCompiled{0};

Result<GLuint> compileShader(GLenum stage, std::span<const unsigned char> source, std::string_view what) {
  gShadersCompiled.fetch_add(1, std::memory_order_relaxed);
  GLuint shader = glCreateShader(stage);
  const auto* text = reinterpret_cast<const GLchar*>(source.data());
  // The length is passed explicitly because the span need not end in a NUL.
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  // An empty source counts as a failure even if the driver accepts it.
  if (ok != GL_TRUE || source.empty()) {
    kLog.err(what, " shader load failed: ", Error::GlError, ": ", infoLog(shader, glGetShaderiv, glGetShaderInfoLog));
    glDeleteShader(shader);
    return std::unexpected(Error::GlError);
  }
  return shader;
}

// The bound vertex array reads one SpriteData per instance from the bound
// buffer, the first at instance `first`.
void describeInstances(std::size_t first = 0) {
  constexpr GLsizei stride = sizeof(SpriteData);
  // With a buffer bound, GL takes this pointer as a byte offset into it: `first` 10 skips ten
  // whole instances.
  auto at = [first](std::size_t offset) { return reinterpret_cast<const void*>(first * sizeof(SpriteData) + offset); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(SpriteData, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(SpriteData, width)));
  glEnableVertexAttribArray(2);
  glVertexAttribIPointer(2, 2, GL_UNSIGNED_INT, stride, at(offsetof(SpriteData, flags)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(SpriteData, texU)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(SpriteData, r)));
  // Divisor 1 advances the attributes once per instance, so all six vertices of a sprite read the
  // same SpriteData.
  for (GLuint i = 0; i < 5; ++i) glVertexAttribDivisor(i, 1);
}

// Glyphs, icons and fills are sampled pixel for pixel, never past their edges.
void configureSampler(GLuint sampler) {
  // A bound sampler object overrides the parameters stored in a texture, which is why the textures
  // made below set no filter or wrap mode.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// The fixed state of the current context that frames draw in.
void setFrameState() {
  // Widgets use z up to about 2.5, beyond the clip volume: clamp depth instead of clipping.
  glEnable(GL_DEPTH_CLAMP);
  // Without a depth test the drawing order alone decides what lies on top.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha is weighted by source alpha like the colour: 0.5 drawn over 1.0 leaves 0.5 * 0.5 + 1.0 *
  // 0.5 = 0.75 in the target.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquation(GL_FUNC_ADD);
}

}  // namespace

std::uint64_t GlDevice::shadersCompiled() noexcept { return gShadersCompiled.load(std::memory_order_relaxed); }

// The caller owns the returned program until adoptProgram takes it over. Each failing path deletes
// the objects made so far.
Result<std::uint32_t> GlDevice::buildProgram() {
  auto vertex = compileShader(GL_VERTEX_SHADER, embedded::assets::find("shaders/sprite.vert"), "vertex");
  if (!vertex) return std::unexpected(vertex.error());
  auto fragment = compileShader(GL_FRAGMENT_SHADER, embedded::assets::find("shaders/sprite.frag"), "fragment");
  if (!fragment) {
    glDeleteShader(*vertex);
    return std::unexpected(fragment.error());
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vertex);
  glAttachShader(program, *fragment);
  glLinkProgram(program);
  // The shaders are released once the pipeline exists.
  glDetachShader(program, *vertex);
  glDetachShader(program, *fragment);
  // A detached shader is freed at once and the linked program does not need it. Doing this before
  // the status check covers both outcomes.
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    kLog.err("createGraphicsPipeline failed: ", Error::GlError, ": ", infoLog(program, glGetProgramiv, glGetProgramInfoLog));
    glDeleteProgram(program);
    return std::unexpected(Error::GlError);
  }
  return program;
}

void GlDevice::warmUpCompiler(std::uint32_t program) {
  GLuint texture = 0, sampler = 0, vao = 0, vbo = 0;
  static constexpr std::uint8_t kWhitePixel[4] = {255, 255, 255, 255};
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhitePixel);
  glGenSamplers(1, &sampler);
  configureSampler(sampler);
  glBindSampler(0, sampler);
  SpriteData sprite;
  sprite.width = 4.0f;
  sprite.height = 4.0f;
  sprite.modeData = packModeData(SpriteMode::textured);
  // Zero alpha makes the blend keep the destination colour, so the draw runs without showing.
  sprite.a = 0.0f;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof sprite, &sprite, GL_STATIC_DRAW);
  describeInstances();
  setFrameState();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, 8, 8);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 7, 1, 1);  // one pixel the sprite covers, near the window's lower left corner
  // A part's clear, as drawParts makes it (the scissor is less than the window).
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  // The sprite covers the scissor's pixel, so that it is really drawn.
  float projection[16] = {};
  // The 8 units span the 8-pixel viewport with y pointing down. A sprite 4 by 4 at the origin
  // fills columns 0 to 3 and GL rows 4 to 7, which includes the scissor's pixel at column 0, row
  // 7.
  projection[0] = 2.0f / 8.0f;
  projection[5] = -2.0f / 8.0f;
  projection[10] = -1.0f;
  projection[12] = -1.0f;
  projection[13] = 1.0f;
  projection[15] = 1.0f;
  glUniformMatrix4fv(glGetUniformLocation(program, "uWorld"), 1, GL_FALSE, projection);
  glUniformMatrix4fv(glGetUniformLocation(program, "uUi"), 1, GL_FALSE, projection);
  glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 1);
  glUseProgram(0);
  // Waits until the driver has carried out the draw, so that the cost is paid here and not later.
  glFinish();
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glBindSampler(0, 0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteSamplers(1, &sampler);
  glDeleteTextures(1, &texture);
  (void)glGetError();  // a failed warm-up only leaves the work to the first frame
}

// If the program fails to build, the unique_ptr destroys the device and with it the sampler.
Result<std::unique_ptr<GlDevice>> GlDevice::create() {
  auto device = createWithoutProgram();
  if (!device) return device;
  auto program = buildProgram();
  if (!program) return std::unexpected(program.error());
  (*device)->adoptProgram(*program);
  return device;
}

Result<std::unique_ptr<GlDevice>> GlDevice::createWithoutProgram() {
  // The constructor is private, which rules out make_unique; the nothrow form turns a failed
  // allocation into a null to test.
  std::unique_ptr<GlDevice> device(new (std::nothrow) GlDevice());
  if (!device) return std::unexpected(Error::OutOfMemory);

  glGenSamplers(1, &device->sampler_);
  configureSampler(device->sampler_);
  // Frames do not set this state again: bindFrameState leaves out blending and depth clamp, so
  // other code in this context has to leave them as set here.
  setFrameState();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL keeps an error until it is read, so this also reports one left behind by earlier calls in
  // the context.
  if (glGetError() != GL_NO_ERROR) {
    kLog.err("createGraphicsPipeline failed: ", Error::GlError, ": pipeline state");
    return std::unexpected(Error::GlError);
  }
  return device;
}

// Uniform locations belong to one program, so they are looked up again for the new one. A uniform
// the program lacks gives -1, which the glUniform calls ignore.
void GlDevice::adoptProgram(std::uint32_t program) {
  if (program_) glDeleteProgram(program_);
  program_ = program;
  worldLocation_ = glGetUniformLocation(program_, "uWorld");
  uiLocation_ = glGetUniformLocation(program_, "uUi");
  textureLocation_ = glGetUniformLocation(program_, "uTexture");
}

// The context that made these objects must still be current. Textures are not tracked by the
// device: whoever created one has to pass it to releaseTexture.
GlDevice::~GlDevice() {
  if (!vertexArrays_.empty()) {
    glDeleteVertexArrays(static_cast<GLsizei>(vertexArrays_.size()), vertexArrays_.data());
    glDeleteBuffers(static_cast<GLsizei>(instanceBuffers_.size()), instanceBuffers_.data());
  }
  if (partArray_) glDeleteVertexArrays(1, &partArray_);
  if (partBuffer_) glDeleteBuffers(1, &partBuffer_);
  if (sampler_) glDeleteSamplers(1, &sampler_);
  if (program_) glDeleteProgram(program_);
}

// glGetString returns null when it fails, for example without a current context; the name is then
// "?".
std::string GlDevice::driverName() const {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "?";
}

Result<TextureId> GlDevice::createTexture(std::uint32_t width, std::uint32_t height) {
  // A null pixel pointer would leave the texture's contents undefined, so zeros are uploaded to
  // make it start fully transparent.
  std::vector<std::uint8_t> zeros;
  try {
    // The cast widens the product before it can wrap: 65536 * 65536 in 32 bits would be 0.
    zeros.assign(static_cast<std::size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return createTextureWithPixels(width, height, zeros);
}

Result<TextureId> GlDevice::createTextureWithPixels(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba) {
  // A longer span is accepted and its tail ignored; a 10 by 10 texture needs 400 bytes.
  if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::unexpected(Error::InvalidArgument);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The texture has a single level, so level 0 is declared the last one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return std::unexpected(Error::GlError);
  }
  damage_.invalidate();  // the name may be one a frame on screen used for something else
  return texture;
}

Result<void> GlDevice::uploadPixels(TextureId texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                    std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::unexpected(Error::InvalidArgument);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Done before the error check, so a failed upload also leads to a full repaint.
  damage_.invalidate();  // the pixels under instances that did not change may have
  if (glGetError() != GL_NO_ERROR) return std::unexpected(Error::GlError);
  return {};
}

void GlDevice::releaseTexture(TextureId texture) noexcept {
  const GLuint name = texture;
  glDeleteTextures(1, &name);
  // GL may hand the freed name out again, so an equal texture id no longer proves equal pixels.
  damage_.invalidate();
}

// Grows the per-batch objects to at least `count` and never shrinks them. The four vectors run in
// parallel, with index i standing for batch i.
Result<void> GlDevice::ensureBuffers(std::size_t count) {
  while (vertexArrays_.size() < count) {
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, kInitialBufferBytes, nullptr, GL_STREAM_DRAW);
    // The vertex array remembers the buffer bound at this moment. drawFrame can later resize that
    // buffer under the same name without describing it again.
    describeInstances();
    glBindVertexArray(0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteVertexArrays(1, &vao);
      glDeleteBuffers(1, &vbo);
      return std::unexpected(Error::GlError);
    }
    try {
      // With room reserved in three vectors, the push to bufferBytes_ is the last step that can
      // throw. It comes before the other pushes, so a failure leaves all four at equal length.
      vertexArrays_.reserve(vertexArrays_.size() + 1);
      instanceBuffers_.reserve(instanceBuffers_.size() + 1);
      bufferContents_.reserve(bufferContents_.size() + 1);
      bufferBytes_.push_back(kInitialBufferBytes);
      bufferContents_.push_back(0);
      vertexArrays_.push_back(vao);
      instanceBuffers_.push_back(vbo);
    } catch (const std::bad_alloc&) {
      glDeleteVertexArrays(1, &vao);
      glDeleteBuffers(1, &vbo);
      return std::unexpected(Error::OutOfMemory);
    }
  }
  return {};
}

Result<FrameDamage> GlDevice::drawFrame(const FrameBuilder& frame, color::Color clear, const FrameTarget& target,
                                        std::size_t bufferAge) {
  // A device from createWithoutProgram cannot draw until adoptProgram has run.
  if (program_ == 0) return std::unexpected(Error::GlError);
  const auto batches = frame.batches();
  const std::size_t inUse = frame.batchesInUse();
  if (auto r = ensureBuffers(inUse); !r) return std::unexpected(r.error());

  // The parts of the window to paint: those that differ from what the
  // buffer holds, or all of it.
  whole_ = {0, 0, target.pixelWidth, target.pixelHeight};
  // The spans point at the member whole_ and not at a local, so they stay valid after the return.
  FrameDamage damage{{&whole_, 1}, {&whole_, 1}};
  if (trackDamage_) {
    // Folds the bits of the four channels into one number, by which the tracker is told the clear
    // colour.
    const std::uint64_t clearKey = std::bit_cast<std::uint32_t>(clear.r) ^
                                   (std::uint64_t{std::bit_cast<std::uint32_t>(clear.g)} << 32) ^
                                   (std::uint64_t{std::bit_cast<std::uint32_t>(clear.b)} << 16) ^
                                   (std::uint64_t{std::bit_cast<std::uint32_t>(clear.a)} << 48);
    damage = damage_.update(frame, clearKey, target.pixelWidth, target.pixelHeight, target.displayScale, bufferAge);
  }
  const std::span<const PixelRect> painted = damage.paint;
  // Reset before the early return, so a frame that paints nothing reports zero instances.
  instancesDrawn_ = 0;
  if (painted.empty()) return damage;
  // For a frame in parts the test stops before the exchange, so repaintInParts_ stays set until a
  // whole frame uses it up.
  if (!(painted.size() == 1 && painted[0] == whole_) || std::exchange(repaintInParts_, false)) {
    if (auto r = drawParts(frame, clear, target, painted); !r) return std::unexpected(r.error());
    return damage;
  }

  // Copy: one upload per non-empty batch whose instances differ from what
  // its buffer holds (a key changes the editor's batch, not the chrome's).
  for (std::size_t i = 0; i < inUse; ++i) {
    const Batch& batch = batches[i];
    if (batch.count == 0) continue;
    const std::uint64_t contents = hashInstances(batch.view());
    if (bufferContents_[i] == contents) continue;
    bufferContents_[i] = contents;
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffers_[i]);
    const auto bytes = static_cast<GLsizeiptr>(batch.count * sizeof(SpriteData));
    GLsizeiptr& capacity = bufferBytes_[i];
    // Grows at least twofold, up to one full batch. In instances, a buffer of 64 asked for 100
    // becomes 128, and one of 5000 asked for 6000 stops at 8192. The cap is always enough, as a
    // batch holds no more.
    if (bytes > capacity) capacity = std::min(std::max(bytes, capacity * 2), kBatchBytes);
    glBufferData(GL_ARRAY_BUFFER, capacity, nullptr, GL_STREAM_DRAW);  // orphaned: the driver cycles it
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, batch.storage.data());
  }

  bindFrameState(clear, target);

  auto drawBatch = [&](std::size_t i) {
    const Batch& batch = batches[i];
    if (batch.count == 0) return;
    glBindTexture(GL_TEXTURE_2D, batch.texture);
    // Vertex array i reads instance buffer i, so the batch index has to match the one used for the
    // upload.
    glBindVertexArray(vertexArrays_[i]);
    // Six vertices make two triangles. No attribute changes between them, so the vertex shader can
    // tell them apart only by gl_VertexID.
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(batch.count));
    instancesDrawn_ += batch.count;
  };
  auto scissor = [&](const PixelRect& r) {
    const PixelRect pixels = flipToBottomLeft(r, target.pixelHeight);
    glScissor(pixels.x, pixels.y, pixels.width, pixels.height);
  };

  // Each part: cleared, then every group drawn within its clip and the part.
  glEnable(GL_SCISSOR_TEST);
  const auto groups = frame.groups();
  // Partial frames have already gone to drawParts, so `painted` holds just the whole drawable
  // here.
  for (const PixelRect& part : painted) {
    scissor(part);
    // glClear obeys the scissor, so it has to run before a group narrows it.
    glClear(GL_COLOR_BUFFER_BIT);
    if (groups.empty()) {
      for (std::size_t i = 0; i < inUse; ++i) drawBatch(i);
      continue;
    }
    for (const ScissorGroup& group : groups) {
      const PixelRect clip =
          intersect(groupPixels(group, target.displayScale, target.pixelWidth, target.pixelHeight), part);
      // An empty clip would show nothing, so its batches are not sent to the driver.
      if (clip.width <= 0 || clip.height <= 0) continue;
      scissor(clip);
      // The second bound keeps the index within the batches that ensureBuffers made buffers for.
      for (std::size_t i = group.firstBatch; i < group.endBatch && i < inUse; ++i) drawBatch(i);
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
    kLog.err("frame draw failed: GL error ", static_cast<std::uint32_t>(e));
    return std::unexpected(Error::GlError);
  }
  return damage;
}

void GlDevice::bindFrameState(color::Color clear, const FrameTarget& target) {
  // x' = 2x / W - 1, y' = 1 - 2y / H, z' = -z (column-major).
  float projection[16] = {};
  // In a window 800 points wide, x 0 maps to -1, 400 to 0 and 800 to 1. Instances are in points
  // while the viewport is in pixels, so the display scale needs no factor here. Neither point size
  // may be zero.
  projection[0] = 2.0f / target.pointWidth;
  projection[5] = -2.0f / target.pointHeight;
  projection[10] = -1.0f;
  projection[12] = -1.0f;
  projection[13] = 1.0f;
  projection[15] = 1.0f;

  glViewport(0, 0, target.pixelWidth, target.pixelHeight);
  glDepthRange(0.0, 1.0);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glUseProgram(program_);
  glUniformMatrix4fv(worldLocation_, 1, GL_FALSE, projection);
  glUniformMatrix4fv(uiLocation_, 1, GL_FALSE, projection);
  glUniform1i(textureLocation_, 0);
  // glBindTexture acts on the active unit, so unit 0 must be selected before the draws bind their
  // textures; the sampler and the uniform name the same unit.
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, sampler_);
}

Result<void> GlDevice::drawParts(const FrameBuilder& frame, color::Color clear, const FrameTarget& target,
                                 std::span<const PixelRect> parts) {
  // Only the instances that may colour a part go to the driver: a software
  // rasteriser runs the vertex stage of every instance it is given, scissored
  // away or not, and a key's part is a sliver of the window. Each part's
  // instances are gathered in drawing order, with a draw per batch and clip,
  // into one buffer for all parts.
  const auto batches = frame.batches();
  const std::size_t inUse = frame.batchesInUse();
  const auto groups = frame.groups();
  // Clearing keeps the capacity, so frames of similar size allocate nothing.
  partInstances_.clear();
  partDraws_.clear();
  try {
    // Appends the instances of batch i that may touch `clip`, then records one draw for the run.
    // An instance touching two parts is copied for each of them.
    auto gather = [&](std::size_t i, const PixelRect& clip) {
      const Batch& batch = batches[i];
      const std::size_t first = partInstances_.size();
      for (const SpriteData& s : batch.view()) {
        if (mayTouch(s, clip, target.displayScale)) partInstances_.push_back(s);
      }
      // A batch with no match must add no entry, because a count of 0 means "clear" in the draw
      // loop and would wipe what was drawn before it.
      if (partInstances_.size() > first) {
        partDraws_.push_back({first, partInstances_.size() - first, batch.texture, clip});
      }
    };
    for (const PixelRect& part : parts) {
      // A draw of no instances clears the part.
      partDraws_.push_back({0, 0, 0, part});
      if (groups.empty()) {
        for (std::size_t i = 0; i < inUse; ++i) gather(i, part);
        continue;
      }
      for (const ScissorGroup& group : groups) {
        const PixelRect clip =
            intersect(groupPixels(group, target.displayScale, target.pixelWidth, target.pixelHeight), part);
        // An empty clip is dropped here, which saves testing the instances of its batches.
        if (clip.width <= 0 || clip.height <= 0) continue;
        for (std::size_t i = group.firstBatch; i < group.endBatch && i < inUse; ++i) gather(i, clip);
      }
    }
  } catch (const std::bad_alloc&) {
    // No GL call has been made yet, so the window is untouched on this path.
    return std::unexpected(Error::OutOfMemory);
  }

  // Made on first use, so a device that draws whole frames alone never holds them.
  if (!partArray_) {
    glGenVertexArrays(1, &partArray_);
    glGenBuffers(1, &partBuffer_);
  }
  glBindVertexArray(partArray_);
  // This binding must last through the draw loop, because describeInstances there attaches
  // whichever buffer is bound.
  glBindBuffer(GL_ARRAY_BUFFER, partBuffer_);
  const auto bytes = static_cast<GLsizeiptr>(partInstances_.size() * sizeof(SpriteData));
  // Unlike the batch buffers, this one has no upper limit, since it holds the instances of all
  // parts. In instances, 10000 asked for 12000 becomes 20000.
  if (bytes > partBufferBytes_) partBufferBytes_ = std::max(bytes, partBufferBytes_ * 2);
  // The size is still 0 when no instance has yet touched a part; the list then holds clears alone.
  if (partBufferBytes_ > 0) {
    glBufferData(GL_ARRAY_BUFFER, partBufferBytes_, nullptr, GL_STREAM_DRAW);  // orphaned: the driver cycles it
    if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, partInstances_.data());
  }

  bindFrameState(clear, target);
  glEnable(GL_SCISSOR_TEST);
  for (const PartDraw& d : partDraws_) {
    const PixelRect pixels = flipToBottomLeft(d.clip, target.pixelHeight);
    glScissor(pixels.x, pixels.y, pixels.width, pixels.height);
    // Each part's clear stands ahead of its draws in the list, so the part is emptied before
    // anything is painted into it.
    if (d.count == 0) {
      glClear(GL_COLOR_BUFFER_BIT);
      continue;
    }
    glBindTexture(GL_TEXTURE_2D, d.texture);
    // OpenGL 3.3 has no draw call with a base instance, so the attribute offsets are moved
    // instead. If the first draw took 10 instances, the next starts at 10 * sizeof(SpriteData).
    describeInstances(d.first);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(d.count));
    instancesDrawn_ += d.count;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  // One check covers the upload and all draws above, as GL holds an error until it is read.
  if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
    kLog.err("frame draw failed: GL error ", static_cast<std::uint32_t>(e));
    return std::unexpected(Error::GlError);
  }
  return {};
}

// Call this before the buffers are swapped: afterwards the back buffer's contents are undefined.
Result<void> GlDevice::readPixels(std::int32_t width, std::int32_t height, image::Image& into) {
  if (width <= 0 || height <= 0) return std::unexpected(Error::InvalidArgument);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  try {
    into.width = static_cast<std::uint32_t>(width);
    into.height = static_cast<std::uint32_t>(height);
    into.rgba.resize(row * static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, into.rgba.data());
  if (glGetError() != GL_NO_ERROR) return std::unexpected(Error::GlError);
  // GL's rows start at the bottom.
  std::vector<std::uint8_t> tmp(row);
  // Swaps rows from the outside in. With height 5, rows 0 and 4 and rows 1 and 3 trade places, and
  // the middle row 2 stays.
  for (std::int32_t y = 0; y < height / 2; ++y) {
    std::uint8_t* a = into.rgba.data() + static_cast<std::size_t>(y) * row;
    std::uint8_t* b = into.rgba.data() + static_cast<std::size_t>(height - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  return {};
}

}  // namespace rendering
