# The image benchmarks' targets: the preset each format is converted with ("Web Image" and the two
# presets bench_cli_presets saves beside it: quality 80, long edge 1920, sRGB, no metadata), and
# vipsthumbnail's saver with the same encoder settings.
preset_of() { # FORMAT
  case $1 in
    jpeg) echo "Web Image" ;;
    webp) echo "Bench WebP" ;;
    avif) echo "Bench AVIF" ;;
  esac
}
vips_saver_of() { # FORMAT
  case $1 in
    jpeg) echo "jpg[Q=80,strip]" ;;
    webp) echo "webp[Q=80,effort=5,smart_subsample,strip]" ;;
    avif) echo "avif[Q=80,compression=av1,strip]" ;;
  esac
}
