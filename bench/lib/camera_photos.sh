# The benchmarks' camera-size photos: make_camera_photos FOLDER COUNT makes COUNT 6000 x 4000 JPEGs
# named photo-NN.jpg in FOLDER, once; later calls find them there.
make_camera_photos() {
  local cache=$1 count=$2
  if [ "$(find "$cache" -maxdepth 1 -name 'photo-*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
    echo "Making $count camera-size JPEGs in $cache (once)..."
    rm -rf "$cache"
    mkdir -p "$cache"
    # Moving test pictures with film-like grain, so every file differs and compresses like a photo.
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=6000x4000:rate=$count" \
      -vf "noise=alls=14:allf=t+u" -frames:v "$count" -q:v 2 "$cache/photo-%02d.jpg"
  fi
}
