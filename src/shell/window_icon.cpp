// The window's icon is the page's favicon: one logo, packed once, for both.
#include "app/embedded_files.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

// Finds "/favicon.png" in the table, decompresses it and decodes it with a pixbuf loader; a
// missing file, a failed decompression or a failed decode each give nullptr. The loader is closed
// on both paths before it is released. The pixbuf the loader holds gets an extra reference so it
// outlives the loader.
GdkPixbuf* embedded_window_icon(const app::EmbeddedAssetTable& table) {
  const app::EmbeddedFile* file = app::find_embedded_file(table, "/favicon.png");
  if (file == nullptr) return nullptr;
  auto bytes = app::decompress_embedded_file(*file);
  if (!bytes) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace qm::shell
