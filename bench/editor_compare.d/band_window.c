/* The floor for bench/editor_compare's key rows: a bare SDL window with a GL
 * 3.3 core context (as Mirvel makes its own) that draws one line of glyph-sized
 * blocks and, on each typed character, shifts that line one cell to the right
 * and presents. No text, no layout, no damage tracking: what is left of a key's
 * time is the X server, SDL's event wait, the GL driver's drawing of the band
 * and the present.
 *
 * With "partial" the window is drawn whole only until it shows; then each key
 * clears and draws only the line's band (a scissor one line high, the whole
 * width) and presents only that band (GLX_MESA_copy_sub_buffer copies it from
 * the back buffer to the window), the least a window that draws through GL
 * can do for a key. Without the extension it says so on stderr and presents
 * whole.
 *
 *   band_window WIDTH HEIGHT [partial] */
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_opengl_glext.h>
#include <GL/glx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CELL_W = 9, CELL_H = 18, LINE_Y = 60, LEFT = 60, CELLS = 160 };

static const char *kVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec2 pixel;\n"
    "uniform vec2 size;\n"
    "void main() { gl_Position = vec4(pixel / size * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0); }\n";
static const char *kFragment =
    "#version 330 core\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(0.85, 0.87, 0.91, 1.0); }\n";

static GLuint program(void) {
  GLuint p = glCreateProgram();
  const char *sources[2] = {kVertex, kFragment};
  const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; ++i) {
    GLuint s = glCreateShader(kinds[i]);
    glShaderSource(s, 1, &sources[i], NULL);
    glCompileShader(s);
    glAttachShader(p, s);
  }
  glLinkProgram(p);
  return p;
}

/* The line: a block in every cell but each fifth (a word's space), two
 * triangles a block in one draw; typing at its start moves every block one
 * cell on. */
static void draw(int width, int height, int typed, int band_only) {
  static float vertices[(CELLS + 4096) * 12];
  int n = 0;
  for (int i = 0; i < CELLS + typed && i < CELLS + 4096 && LEFT + i * CELL_W + CELL_W <= width; ++i) {
    if (((i - typed) % 5 + 5) % 5 == 4) continue;
    const float x0 = (float)(LEFT + i * CELL_W + 1), x1 = x0 + CELL_W - 2;
    const float y0 = (float)(LINE_Y + 3), y1 = y0 + CELL_H - 6;
    const float quad[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
    for (int k = 0; k < 12; ++k) vertices[n * 12 + k] = quad[k];
    ++n;
  }
  glViewport(0, 0, width, height);
  if (band_only) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - (LINE_Y + CELL_H), width, CELL_H);
  }
  glClearColor(0.18f, 0.20f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * 12 * sizeof(float)), vertices, GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, n * 6);
  if (band_only) glDisable(GL_SCISSOR_TEST);
}

typedef void (*CopySubBuffer)(Display *, GLXDrawable, int, int, int, int);

int main(int argc, char **argv) {
  const int width = argc > 2 ? atoi(argv[1]) : 1920, height = argc > 2 ? atoi(argv[2]) : 1080;
  int partial = argc > 3 && !strcmp(argv[3], "partial");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window *window = SDL_CreateWindow("band", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!window) return 2;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 3;
  SDL_GL_SetSwapInterval(0);
  const GLuint shaders = program();
  glUseProgram(shaders);
  glUniform2f(glGetUniformLocation(shaders, "size"), (float)width, (float)height);
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, NULL);
  CopySubBuffer copy_sub_buffer = NULL;
  if (partial) {
    const char *extensions = glXQueryExtensionsString(glXGetCurrentDisplay(), 0);
    if (extensions && strstr(extensions, "GLX_MESA_copy_sub_buffer")) {
      copy_sub_buffer = (CopySubBuffer)glXGetProcAddressARB((const GLubyte *)"glXCopySubBufferMESA");
    }
    if (!copy_sub_buffer) {
      fprintf(stderr, "band_window: no GLX_MESA_copy_sub_buffer, presenting whole\n");
      partial = 0;
    }
  }
  SDL_StartTextInput();
  int typed = 0;
  /* Drawn again until the window is surely mapped: a frame presented before
   * that is lost, and no window manager sends an exposure. */
  for (int i = 0; i < 10; ++i) {
    SDL_PumpEvents();
    draw(width, height, typed, 0);
    SDL_GL_SwapWindow(window);
    SDL_Delay(50);
  }
  for (;;) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) break;
    int redraw = 0, whole = 0;
    do {
      if (e.type == SDL_QUIT) return 0;
      if (e.type == SDL_TEXTINPUT && typed < 4096) { ++typed; redraw = 1; }
      if (e.type == SDL_WINDOWEVENT) redraw = whole = 1; /* shown, exposed, resized */
    } while (SDL_PollEvent(&e));
    if (redraw && partial && !whole) {
      /* The back buffer keeps the rest of the window since the swaps above:
       * only the band is drawn and copied out (GLX's y counts from the
       * bottom). Its area is drawn whole before the band's first copy. */
      draw(width, height, typed, 1);
      copy_sub_buffer(glXGetCurrentDisplay(), glXGetCurrentDrawable(), 0, height - (LINE_Y + CELL_H), width, CELL_H);
      glFlush();
    } else if (redraw) {
      draw(width, height, typed, 0);
      SDL_GL_SwapWindow(window);
    }
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
