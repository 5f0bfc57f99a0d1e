// How the page's engine paints. It paints tiles with OpenGL on worker threads beside its
// compositor's; where OpenGL is Mesa's software rasteriser (no GPU driver: virtual machines,
// remote desktops, Xvfb) those threads together crash the page's process inside the
// rasteriser now and then, and the "GPU" painting runs on the CPU there anyway. So on such a
// machine the engine paints with the CPU, through WebKit's own switch.
#pragma once

namespace tellora::platform {

// Sets the switch for the page processes to come, unless the user set it. Call first thing in
// main, before any thread reads the environment.
void choose_page_painting();

}  // namespace tellora::platform
