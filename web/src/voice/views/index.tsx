// The voice views the application shell places; the feature's install loads them when first shown.
export { InAppOverlay } from './in-app-overlay';
export { OverlayWindowView as OverlayView } from './overlay-window';
export { PerformanceStrip } from './performance-strip';
export { ProfileVolume } from './profile-volume';
export { ScreenSharePicker } from './screen-share-picker';
export { SidebarVoiceRow } from './sidebar-voice-row';
export { UserPanel } from './user-panel';
export { VoiceNotice } from './voice-notice';
/** The stage under the name the application shell has used for it. */
export { VoiceStageView, VoiceStageView as VoiceStage } from './voice-stage';
