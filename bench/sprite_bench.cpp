// The cost of one sprite drawn through the renderer on Direct3D, as the map
// draws its things: AD2D_Window::PutImage of an image of its own texture, one
// after another over an 800 by 600 back buffer. Images of 1 by 1 pixels show
// the fixed cost of a draw call (the renderer's and the device's steps before
// and after the pixels); 32 by 32 adds a sprite's pixels.
//
// Usage: sprite_bench [rounds]   (default 30)
// Runs anywhere (SDL_VIDEODRIVER=offscreen is set). Times are the process's
// processor time; for one core: taskset -c 2 sprite_bench. Each figure is the
// least and the median of the rounds, each round 20000 sprites.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <SDL2/SDL.h>
#include <time.h>

#include "media/ad2d.h"
#include "common/cpu_clock.h"

namespace {

const int WIDTH = 800;
const int HEIGHT = 600;
// More images than a frame's sprites use, each its own texture.
const int IMAGES = 300;
const int SPRITES = 20000;

void Measure(AD2D_Window& renderer, int side, int rounds) {
	std::vector<AD2D_Image*> images;
	std::vector<unsigned char> pixels((size_t)side * side * 4);
	for (int i = 0; i < IMAGES; i++) {
		// A third of the texels transparent, the others opaque, as sprites are.
		for (int k = 0; k < side * side; k++) {
			pixels[k * 4] = (unsigned char)i;
			pixels[k * 4 + 1] = (unsigned char)k;
			pixels[k * 4 + 2] = 7;
			pixels[k * 4 + 3] = (k % 3 == 0) ? 0 : 255;
		}
		AD2D_Image* image = new AD2D_Image();
		image->Create(side, side, pixels.data());
		images.push_back(image);
	}
	std::vector<double> times;
	for (int r = 0; r < rounds; r++) {
		double start = bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
		for (int n = 0; n < SPRITES; n++)
			renderer.PutImage((n * 37) % (WIDTH - 32), (n * 53) % (HEIGHT - 32), *images[n % IMAGES]);
		times.push_back((bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start) / SPRITES * 1e9);
	}
	std::sort(times.begin(), times.end());
	printf("%2d by %-2d  %7.1f ns a sprite (least), %7.1f ns (median of %d rounds)\n", side, side, times[0],
		times[times.size() / 2], rounds);
	for (AD2D_Image* image : images)
		delete image;
}

}

int main(int argc, char** argv) {
	int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
	SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		fprintf(stderr, "sprite_bench: %s\n", SDL_GetError());
		return 1;
	}
	SDL_Window* window = SDL_CreateWindow("sprite bench", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN);
	if (!window) {
		fprintf(stderr, "sprite_bench: %s\n", SDL_GetError());
		return 1;
	}
	int result = 0;
	{
		HWND hWnd = window;
		AD2D_Window renderer;
		if (renderer.Create(hWnd, 0, 0, WIDTH, HEIGHT, 32, API_DIRECT3D) && AD2D_Window::_mode == API_DIRECT3D) {
			renderer.SetViewport(0, 0, WIDTH, HEIGHT);
			AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
			AD2D_Window::SetColor(1, 1, 1, 1);
			printf("sprite_bench: sprites of %d images drawn by PutImage on Direct3D\n", IMAGES);
			Measure(renderer, 1, rounds);
			Measure(renderer, 32, rounds);
		} else {
			fprintf(stderr, "sprite_bench: Direct3D cannot be set up\n");
			result = 1;
		}
	}
	AD2D_Window::_mode = API_OPENGL;
	SDL_DestroyWindow(window);
	SDL_Quit();
	return result;
}
