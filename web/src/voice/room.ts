// The media-room controller; the media library is loaded only when a call starts.
import type { Room } from 'livekit-client';

export interface StreamTelemetry {
  connected: boolean;
  actualFps: number;
  rttMs: number;
}

export class RoomController {
  private room: Room | null = null;

  async connect(url: string, token: string): Promise<void> {
    const { Room } = await import('livekit-client');
    await this.disconnectRoom();
    const room = new Room();
    await room.connect(url, token);
    this.room = room;
  }

  async disconnectRoom(): Promise<void> {
    const room = this.room;
    this.room = null;
    if (room) {
      try {
        await room.disconnect();
      } catch {
        /* ignored */
      }
    }
  }

  async setMicrophoneEnabled(on: boolean): Promise<void> {
    await this.room?.localParticipant.setMicrophoneEnabled(on);
  }

  collectTelemetry(): StreamTelemetry {
    return { connected: !!this.room, actualFps: 0, rttMs: 0 };
  }
}

export const roomController = new RoomController();
