// Shared state of the news commands; it holds nothing yet.
#pragma once

namespace tellora {

class NewsBackend {};

}  // namespace tellora
