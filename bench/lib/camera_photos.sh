# The benchmarks' camera-size photos: make_camera_photos FOLDER COUNT [exif] makes COUNT 6000 x 4000
# JPEGs named photo-NN.jpg in FOLDER, once; later calls find them there. With "exif" each photo also
# carries what a camera writes beside the picture (bench/camera_files.py): Exif with the maker's note,
# GPS and a 160 px thumbnail, and XMP; no colour profile, as a camera's sRGB photo has none.
make_camera_photos() {
  local cache=$1 count=$2 metadata=${3:-}
  if [ "$(find "$cache" -maxdepth 1 -name 'photo-*.jpg' 2>/dev/null | wc -l)" -ne "$count" ] \
    || { [ -n "$metadata" ] && [ ! -f "$cache/.exif" ]; }; then
    echo "Making $count camera-size JPEGs in $cache (once)..."
    rm -rf "$cache"
    mkdir -p "$cache"
    # Moving test pictures with film-like grain, so every file differs and compresses like a photo.
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=6000x4000:rate=$count" \
      -vf "noise=alls=14:allf=t+u" -frames:v "$count" -q:v 2 "$cache/photo-%02d.jpg"
    if [ -n "$metadata" ]; then
      ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=1 -frames:v 1 -q:v 5 \
        "$cache/thumbnail.jpeg"
      PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")/.." python3 - "$cache" <<'PY'
import glob, os, sys
from camera_files import camera_jpeg, camera_note
cache = sys.argv[1]
thumbnail = open(os.path.join(cache, "thumbnail.jpeg"), "rb").read()
for path in sorted(glob.glob(os.path.join(cache, "photo-*.jpg"))):
    photo = camera_jpeg(open(path, "rb").read(), thumbnail, "<", "Canon", "Canon EOS 5D Mark IV", 1, True,
                        lambda at: camera_note(at, "<"), profile=False)
    with open(path + ".part", "wb") as out:
        out.write(photo)
    os.replace(path + ".part", path)
PY
      rm -f "$cache/thumbnail.jpeg"
      touch "$cache/.exif"
    fi
  fi
}
