<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr">
<context>
    <name></name>
    <message id="common.about %@"><source>About %@</source><translation>Yaklaşık %@</translation></message>
    <message id="editor.output.edited_name %@"><source>%@ (edited)</source><translation>%@ (düzenlendi)</translation></message>
    <message id="main.group.audio"><source>Audio</source><translation>Ses</translation></message>
    <message id="main.group.images"><source>Images</source><translation>Görseller</translation></message>
    <message id="main.group.pdfs"><source>PDFs</source><translation>PDF'ler</translation></message>
    <message id="main.group.videos"><source>Videos</source><translation>Videolar</translation></message>
    <message id="main.target.format_and_preset %@ %@"><source>%@ · %@</source><translation>%@ · %@</translation></message>
    <message id="main.target.keep_source"><source>Same format</source><translation>Aynı biçim</translation></message>
    <message id="note.gif_shortened %lld"><source>GIF shortened to the first %lld s</source><translation>GIF ilk %lld saniyeye kısaltıldı</translation></message>
    <message id="pdf.profile.archive"><source>Archive</source><translation>Arşiv</translation></message>
    <message id="pdf.profile.email"><source>Email</source><translation>E-posta</translation></message>
    <message id="pdf.profile.print"><source>Print</source><translation>Baskı</translation></message>
    <message id="pdf.profile.screen"><source>Screen</source><translation>Ekran</translation></message>
    <message id="preset.audio_share.blurb"><source>Audio as M4A at 192 kbps.</source><translation>Ses dosyasını 192 kbps M4A olarak kaydeder.</translation></message>
    <message id="preset.audio_share.name"><source>Share Audio</source><translation>Ses Paylaş</translation></message>
    <message id="preset.copy_suffix %@"><source>%@ copy</source><translation>%@ kopyası</translation></message>
    <message id="preset.editor.pages_as %@"><source>Pages as %@</source><translation>Sayfalar %@ olarak</translation></message>
    <message id="preset.email.blurb"><source>JPEG under 18 MB with location removed, in sRGB.</source><translation>Konum bilgisi silinmiş, 18 MB altında sRGB JPEG.</translation></message>
    <message id="preset.email.name"><source>Email Photos</source><translation>E-postayla Fotoğraf</translation></message>
    <message id="preset.extract_audio.blurb"><source>The sound of a video as M4A at 256 kbps.</source><translation>Videonun sesi 256 kbps M4A olarak.</translation></message>
    <message id="preset.extract_audio.name"><source>Extract Audio</source><translation>Sesi Çıkar</translation></message>
    <message id="preset.heic_to_jpeg.blurb"><source>HEIC and HEIF photos as JPEG beside the originals.</source><translation>HEIC ve HEIF fotoğrafları orijinallerin yanına JPEG olarak kaydeder.</translation></message>
    <message id="preset.heic_to_jpeg.name"><source>HEIC to JPEG</source><translation>HEIC'ten JPEG'e</translation></message>
    <message id="preset.images_to_pdf.blurb"><source>Images and PDFs combined into one PDF, in the order given.</source><translation>Görseller ve PDF'ler verilen sırayla tek bir PDF'te birleşir.</translation></message>
    <message id="preset.images_to_pdf.name"><source>Combine into PDF</source><translation>Tek PDF'te Birleştir</translation></message>
    <message id="preset.raw_to_jpeg.blurb"><source>Camera raw files as JPEG, long edge 3000, in sRGB.</source><translation>Kamera RAW dosyalarını uzun kenarı 3000 olan sRGB JPEG'e çevirir.</translation></message>
    <message id="preset.raw_to_jpeg.name"><source>RAW to JPEG</source><translation>RAW'dan JPEG'e</translation></message>
    <message id="preset.remux.blurb"><source>Repackages video as MP4, keeping the streams where it can.</source><translation>Videoyu mümkün olduğunca akışları koruyarak MP4 olarak yeniden paketler.</translation></message>
    <message id="preset.remux.name"><source>Remux to MP4</source><translation>MP4'e Aktar</translation></message>
    <message id="preset.screenshot.blurb"><source>Half-size JPEG with all metadata removed.</source><translation>Tüm meta verileri silinmiş, yarı boyutlu JPEG.</translation></message>
    <message id="preset.screenshot.name"><source>Screenshots</source><translation>Ekran Görüntüleri</translation></message>
    <message id="preset.shrink_pdf.blurb"><source>Recompresses the images inside PDFs at 144 dpi for sharing.</source><translation>Paylaşım için PDF içindeki görselleri 144 dpi ile yeniden sıkıştırır.</translation></message>
    <message id="preset.shrink_pdf.name"><source>Shrink PDF</source><translation>PDF'i Küçült</translation></message>
    <message id="preset.to_png.blurb"><source>Lossless PNG copies beside the originals.</source><translation>Orijinallerin yanına kayıpsız PNG kopyaları.</translation></message>
    <message id="preset.to_png.name"><source>To PNG</source><translation>PNG'ye</translation></message>
    <message id="preset.video_gif.blurb"><source>The first 10 seconds as a 480-pixel GIF at 10 frames per second.</source><translation>İlk 10 saniye, saniyede 10 kare ve 480 piksel GIF olarak.</translation></message>
    <message id="preset.video_gif.name"><source>Video to GIF</source><translation>Videodan GIF'e</translation></message>
    <message id="preset.video_send.blurb"><source>H.264 MP4 under 14 MB, up to 1280 pixels and 30 fps.</source><translation>14 MB altında, en çok 1280 piksel ve 30 fps H.264 MP4.</translation></message>
    <message id="preset.video_send.name"><source>Send Video</source><translation>Video Gönder</translation></message>
    <message id="preset.video_web.blurb"><source>H.264 MP4 up to 1920 pixels with all metadata removed.</source><translation>Tüm meta verileri silinmiş, en çok 1920 piksel H.264 MP4.</translation></message>
    <message id="preset.video_web.name"><source>Web Video</source><translation>Web Videosu</translation></message>
    <message id="preset.web_image.blurb"><source>JPEG at quality 80, long edge 1920, all metadata removed.</source><translation>Kalite 80, uzun kenar 1920, tüm meta veriler silinmiş JPEG.</translation></message>
    <message id="preset.web_image.name"><source>Web Image</source><translation>Web Görseli</translation></message>
    <message id="settings.presets.default_audio"><source>Default for audio</source><translation>Ses için varsayılan</translation></message>
    <message id="settings.presets.default_image"><source>Default for images</source><translation>Görseller için varsayılan</translation></message>
    <message id="settings.presets.default_pdf"><source>Default for PDFs</source><translation>PDF'ler için varsayılan</translation></message>
    <message id="settings.presets.default_video"><source>Default for videos</source><translation>Videolar için varsayılan</translation></message>
    <message id="skip.already_converted"><source>Already converted with this preset</source><translation>Bu ön ayarla zaten dönüştürüldü</translation></message>
    <message id="skip.already_small_enough"><source>Already as small as it gets</source><translation>Zaten olabildiğince küçük</translation></message>
    <message id="skip.cancelled"><source>Cancelled</source><translation>İptal edildi</translation></message>
    <message id="skip.clip_too_long %lld"><source>Too long for a GIF (over %lld s)</source><translation>GIF için çok uzun (%lld sn üzeri)</translation></message>
    <message id="skip.corrupt_source"><source>The file is damaged</source><translation>Dosya hasarlı</translation></message>
    <message id="skip.destination_unavailable"><source>The file or folder is no longer available</source><translation>Dosya veya klasör artık kullanılamıyor</translation></message>
    <message id="skip.disk_full"><source>The disk is full</source><translation>Disk dolu</translation></message>
    <message id="skip.drm_protected"><source>The media is copy-protected</source><translation>Medya kopya korumalı</translation></message>
    <message id="skip.encrypted_pdf"><source>The PDF is password-protected</source><translation>PDF parola korumalı</translation></message>
    <message id="skip.file_busy"><source>The file is in use</source><translation>Dosya kullanımda</translation></message>
    <message id="skip.io_failure"><source>Couldn’t read or write the file</source><translation>Dosya okunamadı veya yazılamadı</translation></message>
    <message id="skip.no_audio_track"><source>No audio track</source><translation>Ses izi yok</translation></message>
    <message id="skip.no_video_track"><source>No video track</source><translation>Video izi yok</translation></message>
    <message id="skip.not_this_preset %@"><source>This preset doesn’t take %@ files</source><translation>Bu ön ayar %@ dosyalarını kabul etmiyor</translation></message>
    <message id="skip.original_not_replaced"><source>Converted, but the original couldn’t be replaced</source><translation>Dönüştürüldü ancak orijinal değiştirilemedi</translation></message>
    <message id="skip.pdf_attachments"><source>The PDF has attached files that would be lost</source><translation>PDF’te kaybolacak ekli dosyalar var</translation></message>
    <message id="skip.permission_denied"><source>Permission denied</source><translation>Erişim izni yok</translation></message>
    <message id="skip.remux_not_possible"><source>The streams couldn’t be copied as they are</source><translation>Akışlar olduğu gibi kopyalanamadı</translation></message>
    <message id="skip.signed_pdf"><source>The PDF is signed; converting it would break the signature</source><translation>PDF imzalı; dönüştürmek imzayı bozar</translation></message>
    <message id="skip.single_frame_only %lld"><source>Only %lld frames, nothing to animate</source><translation>Yalnızca %lld kare var, canlandırılacak bir şey yok</translation></message>
    <message id="skip.target_unreachable"><source>Couldn’t get under the target size</source><translation>Hedef boyutun altına inilemedi</translation></message>
    <message id="skip.timed_out"><source>Took too long and was stopped</source><translation>Çok uzun sürdüğü için durduruldu</translation></message>
    <message id="skip.too_large %@"><source>Too large (%@)</source><translation>Çok büyük (%@)</translation></message>
    <message id="skip.tracks_dropped %@"><source>%@ not carried over</source><translation>%@ aktarılmadı</translation></message>
    <message id="skip.unsupported %@"><source>%@ files aren’t supported</source><translation>%@ dosyaları desteklenmiyor</translation></message>
    <message id="summary.source.audio"><source>audio</source><translation>ses dosyaları</translation></message>
    <message id="summary.source.images"><source>images</source><translation>görseller</translation></message>
    <message id="summary.source.pdfs"><source>PDFs</source><translation>PDF'ler</translation></message>
    <message id="summary.source.videos"><source>videos</source><translation>videolar</translation></message>
    <message id="common.about %@">
        <source>About %@</source>
        <translation>Yaklaşık %@</translation>
    </message>
    <message id="main.target.format_and_preset %@ %@">
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message id="main.target.keep_source">
        <source>Same format</source>
        <translation>Aynı biçim</translation>
    </message>
    <message id="note.gif_shortened %lld">
        <source>GIF shortened to the first %lld s</source>
        <translation>GIF ilk %lld saniyeye kısaltıldı</translation>
    </message>
    <message id="note.track.alpha">
        <source>Transparency (alpha channel) is not kept</source>
        <translation>Saydamlık (alfa kanalı) korunmaz</translation>
    </message>
    <message id="note.track.unreadable_sound">
        <source>Unreadable sound tracks are left out</source>
        <translation>Okunamayan ses parçaları dahil edilmez</translation>
    </message>
    <message id="pdf.profile.archive">
        <source>Archive</source>
        <translation>Arşiv</translation>
    </message>
    <message id="pdf.profile.email">
        <source>Email</source>
        <translation>E-posta</translation>
    </message>
    <message id="pdf.profile.print">
        <source>Print</source>
        <translation>Baskı</translation>
    </message>
    <message id="pdf.profile.screen">
        <source>Screen</source>
        <translation>Ekran</translation>
    </message>
    <message id="preset.editor.pages_as %@">
        <source>Pages as %@</source>
        <translation>Sayfalar %@ olarak</translation>
    </message>
    <message id="skip.already_converted">
        <source>Already converted with this preset</source>
        <translation>Bu ön ayarla zaten dönüştürüldü</translation>
    </message>
    <message id="skip.already_small_enough">
        <source>Already as small as it gets</source>
        <translation>Zaten olabildiğince küçük</translation>
    </message>
    <message id="skip.cancelled">
        <source>Cancelled</source>
        <translation>İptal edildi</translation>
    </message>
    <message id="skip.clip_too_long %lld">
        <source>Too long for a GIF (over %lld s)</source>
        <translation>GIF için çok uzun (%lld sn üzeri)</translation>
    </message>
    <message id="skip.corrupt_source">
        <source>The file is damaged</source>
        <translation>Dosya hasarlı</translation>
    </message>
    <message id="skip.destination_unavailable">
        <source>The file or folder is no longer available</source>
        <translation>Dosya veya klasör artık kullanılamıyor</translation>
    </message>
    <message id="skip.disk_full">
        <source>The disk is full</source>
        <translation>Disk dolu</translation>
    </message>
    <message id="skip.drm_protected">
        <source>The media is copy-protected</source>
        <translation>Medya kopya korumalı</translation>
    </message>
    <message id="skip.encrypted_pdf">
        <source>The PDF is password-protected</source>
        <translation>PDF parola korumalı</translation>
    </message>
    <message id="skip.file_busy">
        <source>The file is in use</source>
        <translation>Dosya kullanımda</translation>
    </message>
    <message id="skip.io_failure">
        <source>Couldn’t read or write the file</source>
        <translation>Dosya okunamadı veya yazılamadı</translation>
    </message>
    <message id="skip.no_audio_track">
        <source>No audio track</source>
        <translation>Ses izi yok</translation>
    </message>
    <message id="skip.no_video_track">
        <source>No video track</source>
        <translation>Video izi yok</translation>
    </message>
    <message id="skip.not_this_preset %@">
        <source>This preset doesn’t take %@ files</source>
        <translation>Bu ön ayar %@ dosyalarını kabul etmiyor</translation>
    </message>
    <message id="skip.original_not_replaced">
        <source>Converted, but the original couldn’t be replaced</source>
        <translation>Dönüştürüldü ancak orijinal değiştirilemedi</translation>
    </message>
    <message id="skip.pdf_attachments">
        <source>The PDF has attached files that would be lost</source>
        <translation>PDF’te kaybolacak ekli dosyalar var</translation>
    </message>
    <message id="skip.permission_denied">
        <source>Permission denied</source>
        <translation>Erişim izni yok</translation>
    </message>
    <message id="skip.remux_not_possible">
        <source>The streams couldn’t be copied as they are</source>
        <translation>Akışlar olduğu gibi kopyalanamadı</translation>
    </message>
    <message id="skip.signed_pdf">
        <source>The PDF is signed; converting it would break the signature</source>
        <translation>PDF imzalı; dönüştürmek imzayı bozar</translation>
    </message>
    <message id="skip.single_frame_only %lld">
        <source>Only %lld frames, nothing to animate</source>
        <translation>Yalnızca %lld kare var, canlandırılacak bir şey yok</translation>
    </message>
    <message id="skip.target_unreachable">
        <source>Couldn’t get under the target size</source>
        <translation>Hedef boyutun altına inilemedi</translation>
    </message>
    <message id="skip.timed_out">
        <source>Took too long and was stopped</source>
        <translation>Çok uzun sürdüğü için durduruldu</translation>
    </message>
    <message id="skip.too_large %@">
        <source>Too large (%@)</source>
        <translation>Çok büyük (%@)</translation>
    </message>
    <message id="skip.tracks_dropped %@">
        <source>%@ not carried over</source>
        <translation>%@ aktarılmadı</translation>
    </message>
    <message id="skip.unsupported %@">
        <source>%@ files aren’t supported</source>
        <translation>%@ dosyaları desteklenmiyor</translation>
    </message>
</context>
</TS>
